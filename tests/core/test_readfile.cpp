// Reading the settings file: only a missing file reads as missing; everything else that is
// not a plain readable file of sane size fails with a reason, at once and without blocking,
// and a read never returns bytes the file did not hold as a whole.
#include <gtest/gtest.h>

#include "folderentries.h"
#include "platform/core/readfile.h"
#include "store/settings.h"
#include "tempini.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

class ReadSeam : public testing::Test {
protected:
    void TearDown() override { setReadFaultHook(nullptr); }
};

struct BadFile {
    const char* name;
    void (*make)(const QByteArray& path);
};

const BadFile badFiles[] = {
    {"Fifo", [](const QByteArray& p) { ASSERT_EQ(mkfifo(p.constData(), 0600), 0); }},
    {"Folder", [](const QByteArray& p) { ASSERT_EQ(mkdir(p.constData(), 0700), 0); }},
    {"LinkToNothing", [](const QByteArray& p) { ASSERT_EQ(symlink("gone.ini", p.constData()), 0); }},
    {"CharacterDevice", [](const QByteArray& p) { ASSERT_EQ(symlink("/dev/zero", p.constData()), 0); }},
    {"LargerThanTheLimit",
        [](const QByteArray& p) {
            const int fd = open(p.constData(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, MaxFileBytes + 1), 0); // sparse: no disk, no time
            close(fd);
        }},
};

class BadSettingsFile : public testing::TestWithParam<BadFile> { };

TEST_P(BadSettingsFile, FailsAtOnceWithAReasonAndRefusesEveryWrite)
{
    TempIni ini;
    const QByteArray path = QFile::encodeName(ini.path());
    GetParam().make(path);
    const pid_t child = fork(); // a read that blocks must not hang the suite
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        const ReadResult r = readWholeFile(ini.path());
        _exit(r.status == ReadStatus::Failed && !r.error.isEmpty() && r.data.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the read blocked or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    struct stat before, after;
    ASSERT_EQ(lstat(path.constData(), &before), 0);
    EXPECT_FALSE(readFailure().isEmpty());
    EXPECT_EQ(ReadIni("Memokura", "Key"), "");
    EXPECT_FALSE(WriteIni("Memokura", "Key", "new"));
    ASSERT_EQ(lstat(path.constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(folderEntries(ini.dir()), QStringList{"Memokura.ini"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadSettingsFile, testing::ValuesIn(badFiles),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFile, MissingFileIsMissingAndNoFailure)
{
    TempIni ini;
    EXPECT_EQ(readWholeFile(ini.path()).status, ReadStatus::Missing);
    EXPECT_EQ(readWholeFile(ini.dir() + "/none/Memokura.ini").status, ReadStatus::Missing);
    EXPECT_TRUE(readFailure().isEmpty());
}

// Another user's file, or one whose mode forbids reading: there, but unreadable.
// A file of several megabytes is read in pieces side by side; they must meet exactly, also
// when the last one is short.
TEST(ReadFile, FileOfManyReadPiecesComesBackByteForByte)
{
    QByteArray content((9 << 20) + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 13 + i / 4096) % 251);
    TempIni ini(content);
    const ReadResult r = readWholeFile(ini.path());
    ASSERT_EQ(r.status, ReadStatus::Ok);
    ASSERT_EQ(r.data.size(), content.size());
    EXPECT_TRUE(r.data == content);
    EXPECT_EQ(r.stamp, currentStamp(ini.path()));
}

TEST(ReadFile, FileThatMayNotBeReadFails)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    ASSERT_EQ(chmod(QFile::encodeName(ini.path()).constData(), 0), 0);
    ASSERT_EQ(chmod(QFile::encodeName(ini.dir()).constData(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        setIniPath(ini.path());
        const ReadResult r = readWholeFile(ini.path());
        _exit(r.status == ReadStatus::Failed && r.error.contains(strerror(EACCES)) && !readFailure().isEmpty()
                    && !WriteIni("Memokura", "Key", "y")
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod(QFile::encodeName(ini.path()).constData(), 0600);
    EXPECT_EQ(ini.bytes(), "[Memokura]\r\nKey=x\r\n");
}

TEST_F(ReadSeam, FailingLastStatFailsTheRead)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    setReadFaultHook([](ReadStep s) { return s == ReadStep::Restat ? EIO : 0; });
    const ReadResult r = readWholeFile(ini.path());
    EXPECT_EQ(r.status, ReadStatus::Failed);
    EXPECT_TRUE(r.error.contains(strerror(EIO))) << r.error.toStdString();
    EXPECT_TRUE(r.data.isEmpty());
}

TEST_F(ReadSeam, IoErrorWhileReadingFailsTheReadAndRefusesWrites)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    setReadFaultHook([](ReadStep s) { return s == ReadStep::Read ? EIO : 0; });
    EXPECT_EQ(readWholeFile(ini.path()).status, ReadStatus::Failed);
    EXPECT_TRUE(readFailure().contains(strerror(EIO)));
    EXPECT_FALSE(WriteIni("Memokura", "Key", "y"));
    setReadFaultHook(nullptr);
    EXPECT_EQ(ini.bytes(), "[Memokura]\r\nKey=x\r\n");
}

// Another program appends a memo to the file while each of the next reads is under way.
void appendDuringReads(const QString& path, int reads)
{
    // Counted outside the hook, which the reader may copy.
    auto left = std::make_shared<int>(reads);
    setReadFaultHook([path, left](ReadStep s) {
        if (s == ReadStep::Read && *left > 0) {
            --*left;
            QFile f(path);
            if (f.open(QIODevice::Append))
                f.write("[List]\r\nTitle0=y\r\n");
        }
        return 0;
    });
}

// Another program appends while every read is under way: the bytes never come back as the
// file's contents.
TEST_F(ReadSeam, FileThatKeepsChangingWhileReadFails)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    appendDuringReads(ini.path(), std::numeric_limits<int>::max());
    const ReadResult r = readWholeFile(ini.path());
    EXPECT_EQ(r.status, ReadStatus::Failed);
    EXPECT_TRUE(r.data.isEmpty());
}

// One change while it is read: the read starts over and returns the file as it is now.
TEST_F(ReadSeam, FileChangedOnceWhileReadIsReadAgain)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    appendDuringReads(ini.path(), 1);
    const ReadResult r = readWholeFile(ini.path());
    EXPECT_EQ(r.status, ReadStatus::Ok);
    EXPECT_EQ(r.data, "[Memokura]\r\nKey=x\r\n[List]\r\nTitle0=y\r\n");
    EXPECT_EQ(r.stamp, currentStamp(ini.path()));
}

#if defined(__SANITIZE_ADDRESS__)
#define MEMOKURA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMOKURA_ASAN 1
#endif
#endif

// The sanitizer's shadow memory cannot live under an address-space limit, so the sanitized
// suite has no test under one; the plain suite runs them.
#if !defined(MEMOKURA_ASAN)
// Runs check in a child process whose address space is capped at limit bytes, with an alarm
// against hanging: the child must end by itself, and check must hold there.
void expectHoldsUnderMemoryLimit(rlim_t limit, unsigned seconds, const std::function<bool()>& check)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(seconds);
        const rlimit capped{limit, limit};
        if (setrlimit(RLIMIT_AS, &capped) != 0)
            _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under a memory limit a large file is refused with a reason, never an abort.
TEST(ReadFile, LackOfMemoryFailsTheReadWithoutAnAbort)
{
    TempIni ini;
    const QByteArray path = QFile::encodeName(ini.path());
    const int fd = open(path.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 768 << 20), 0);
    close(fd);
    expectHoldsUnderMemoryLimit(512u << 20, 30, [&] {
        setIniPath(ini.path());
        return !readFailure().isEmpty() && !WriteIni("Memokura", "Key", "y");
    });
}

// Millions of short keys cost far more memory parsed than on disk. Under a memory limit the
// parse fails with a reason and the store refuses to write; nothing aborts.
TEST(ReadFile, HostileFileWhoseParseRunsOutOfMemoryFailsWithAReason)
{
    TempIni ini;
    {
        QFile f(ini.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk = "[S]\n";
        for (int i = 0; i < 100'000; ++i)
            chunk += "k" + QByteArray::number(i) + "=\n";
        for (int round = 0; round < 40; ++round) {
            chunk[1] = char('A' + round % 26); // sections of their own, so every key counts
            ASSERT_EQ(f.write(chunk), chunk.size());
        }
    }
    const QByteArray before = ini.bytes();
    expectHoldsUnderMemoryLimit(384u << 20, 60, [&] {
        setIniPath(ini.path());
        const QString why = readFailure();
        const bool refused =
            why.contains(QString::fromLocal8Bit(strerror(ENOMEM))) || why.contains(QStringLiteral("memory"));
        return refused && !WriteIni("Memokura", "Key", "y");
    });
    EXPECT_EQ(ini.bytes(), before);
}
#endif

} // namespace
