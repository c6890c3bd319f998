#pragma once
// Checks of what an ordinary user may do, wherever the suite runs: root passes every
// permission check, so run as root (as in CI) such a check runs in a child process of a user
// made up for it; run as an ordinary user, it runs in the test's own process.
#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <vector>

struct OrdinaryUser {
    uid_t uid;
    gid_t group; // the primary one
    gid_t secondary; // another group it is a member of
};

// Root's made-up user: ids that name no user and no group here, so it owns nothing and is in
// no group but its two. The kernel needs no names for them.
inline OrdinaryUser madeUpUser()
{
    id_t id = 47000;
    while (getpwuid(id) || getgrgid(id) || getgrgid(id + 1))
        id += 2;
    return {uid_t(id), gid_t(id), gid_t(id + 1)};
}

// The user this process is, when it is not root and is a member of a group other than its
// primary one.
inline std::optional<OrdinaryUser> thisUserWithASecondaryGroup()
{
    if (geteuid() == 0)
        return std::nullopt;
    std::vector<gid_t> groups(size_t(getgroups(0, nullptr)) + 1);
    groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
    for (gid_t g : groups)
        if (g != getegid())
            return OrdinaryUser{geteuid(), getegid(), g};
    return std::nullopt;
}

// Runs check as user: in a child process that has become user when this one is root, here
// otherwise (user is then this process's own). What check asserts fails the test either way;
// a child prints its failures as they happen.
template <class Check>
void runAsOrdinaryUser(const OrdinaryUser& user, Check check)
{
    if (geteuid() != 0) {
        check(user);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        const gid_t groups[] = {user.group, user.secondary};
        if (setgroups(2, groups) != 0 || setgid(user.group) != 0 || setuid(user.uid) != 0 || geteuid() == 0) {
            std::perror("becoming the ordinary user");
            _exit(2);
        }
        check(user);
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the ordinary user's process was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the check failed as user " << user.uid << " (its failures are above)";
}
