// Commands killed at random moments over a list of 1,000 memos: the password change, a
// delete and the turn to the strong format run in a child process that is killed with SIGKILL. Whenever the kill lands, the file
// is the list before the command or the list after it, never a mixture, and the temporaries
// that killed saves leave behind never pile up.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "memofile.h"
#include "platform/core/safesave.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/rekey.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

constexpr int MemoCount = 1000;
constexpr int KillsWanted = 200;
const QString OldKey = QStringLiteral("古い合言葉");
const QString NewKey = QStringLiteral("new-pass 2");

using memofile::Memo;

std::vector<Memo> thousandMemos()
{
    std::vector<Memo> memos;
    for (int n = 0; n < MemoCount; ++n)
        memos.push_back({QStringLiteral("メモ %1").arg(n),
            QStringLiteral("口座 %1 / 暗証 %2").arg(n * 7919 % 10007).arg(n)});
    return memos;
}

// The live memos up to the end of the list, decrypted under key; deleted slots as DeletedMark.
std::vector<Memo> slotsUnder(const QString& key)
{
    StoreScope scope;
    return memofile::readMemos(key);
}

int temporariesIn(const TempIni& ini)
{
    return int(
        QDir(ini.dir()).entryList({temporaryPrefix(ini.path()) + "*"}, QDir::Files | QDir::Hidden).size());
}

struct KillStats {
    int kills = 0;
    int killedOld = 0; // killed, and the file is the old one
    int killedNew = 0; // killed after the save, and the file is the new one
    int finishedFirst = 0; // the child completed before the kill came
    int maxTemporaries = 0;
};

// Runs command in a child killed after a random delay; check(run, old) examines the file after
// each run and sets old when it found the file as it was before. Stops after KillsWanted kills.
KillStats killRepeatedly(const TempIni& ini, const std::function<void()>& prepare,
    const std::function<bool()>& command, const std::function<void(int run, bool& old)>& check)
{
    auto runChild = [&] {
        const pid_t child = fork();
        if (child == 0) {
            alarm(30); // never outlive a broken parent
            setIniPath(ini.path());
            _exit(command() ? 0 : 1);
        }
        return child;
    };

    // How long one command takes here (the quickest of three), so that the kills spread
    // over all of it.
    qint64 commandUs = 0;
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        const pid_t child = runChild();
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the command itself failed";
        const qint64 us = timer.nsecsElapsed() / 1000;
        commandUs = i == 0 ? us : std::min(commandUs, us);
    }
    commandUs = std::max<qint64>(commandUs, 500);

    KillStats stats;
    std::mt19937 rng(7);
    // Kills early in a command only find nothing written yet; most land in its later part,
    // around the save, and some after it has finished. The machine's load changes while the
    // test runs, so the estimate follows: down when the command beat the kill, slowly up when
    // it did not, which settles where about one run in five finishes first.
    double estimateUs = double(commandUs);
    for (int run = 0; stats.kills < KillsWanted && run < 20 * KillsWanted; ++run) {
        std::uniform_int_distribution<qint64> delayUs(qint64(estimateUs * 0.3), qint64(estimateUs * 1.2));
        prepare();
        const pid_t child = runChild();
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (killed) {
            ++stats.kills;
            estimateUs *= 33.0 / 32.0;
        } else {
            ++stats.finishedFirst;
            estimateUs = std::max(500.0, estimateUs * 7.0 / 8.0);
        }
        setIniPath(ini.path());
        bool old = false;
        check(run, old);
        if (killed)
            ++(old ? stats.killedOld : stats.killedNew);
        else
            EXPECT_FALSE(old) << "run " << run << ": the command finished, the file is the old one";
        stats.maxTemporaries = std::max(stats.maxTemporaries, temporariesIn(ini));
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            break;
    }
    return stats;
}

// After many killed saves, the next save of a fresh process leaves no temporary at all.
void expectALaterSaveClearsTemporaries(const TempIni& ini)
{
    const pid_t child = fork();
    if (child == 0) {
        setIniPath(ini.path());
        _exit(WriteIni("Location", "Left", "0") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(temporariesIn(ini), 0);
}

// Prints the counts for the reliability summary and checks that the kills proved something:
// both outcomes seen, temporaries kept in bounds and cleared by a later save.
void reportKills(const char* command, const char* what, const KillStats& stats, const TempIni& ini)
{
    std::printf("reliability: %s %d memos killed %d times (%d kills left the old %s, "
                "%d the new one), %d more runs finished before their kill and left the new "
                "one, at most %d temporaries at once\n",
        command, MemoCount, stats.kills, stats.killedOld, what, stats.killedNew, stats.finishedFirst,
        stats.maxTemporaries);
    EXPECT_GE(stats.kills, KillsWanted);
    EXPECT_GT(stats.killedOld, 0);
    EXPECT_GT(stats.killedNew + stats.finishedFirst, 0)
        << "no run got past the save; the test proved nothing";
    EXPECT_LE(stats.maxTemporaries, 2);
    expectALaterSaveClearsTemporaries(ini);
}

TEST(KilledCommand, PasswordChangeLeavesEveryMemoUnderOnePasswordAndTheRecordMatching)
{
    TempIni ini;
    const std::vector<Memo> memos = thousandMemos();
    const QByteArray before = memofile::fileOf(memos, OldKey);

    const KillStats stats = killRepeatedly(
        ini, [&] { ini.write(before); }, [] { return bool(changePassword(OldKey, NewKey)); },
        [&](int run, bool& old) {
            const QString record = DecryptText(ReadIni("Memokura", "Key"), RecordKey);
            if (record == OldKey) {
                old = true;
                ASSERT_EQ(ini.bytes(), before) << "run " << run << ": old record, changed file";
            } else {
                ASSERT_EQ(record, NewKey) << "run " << run;
                ASSERT_EQ(slotsUnder(NewKey), memos) << "run " << run << ": new record, memos not all new";
            }
        });

    reportKills("password change over", "file", stats, ini);
}

TEST(KilledCommand, DeleteThatPacksLeavesTheOldListOrTheNewOne)
{
    TempIni ini;
    const std::vector<Memo> memos = thousandMemos();
    const QByteArray before = memofile::fileOf(memos, OldKey);
    constexpr int victim = 123;
    std::vector<Memo> after = memos;
    after.erase(after.begin() + victim);
    after.push_back({DeletedMark, QString()});

    auto deleteVictim = [] { return bool(deleteMemo(victim)); };
    const KillStats stats = killRepeatedly(
        ini, [&] { ini.write(before); }, deleteVictim,
        [&](int run, bool& old) {
            if (ini.bytes() == before) {
                old = true;
                return;
            }
            ASSERT_EQ(slotsUnder(OldKey), after) << "run " << run << ": neither the old list nor the new";
        });

    reportKills("delete packing", "list", stats, ini);
}

TEST(KilledCommand, VaultOnLeavesTheClassicFileOrTheWholeVault)
{
    TempIni ini;
    const std::vector<Memo> memos = thousandMemos();
    const QByteArray before = fileOf(memos, OldKey);

    const KillStats stats = killRepeatedly(
        ini, [&] { ini.write(before); },
        [] { return bool(enableVault(OldKey, NewKey, vault::minimumLimits())); },
        [&](int run, bool& old) {
            if (fileFormat() == Format::Classic) {
                old = true;
                ASSERT_EQ(ini.bytes(), before) << "run " << run << ": classic record, changed file";
                return;
            }
            ASSERT_TRUE(openStore(NewKey)) << "run " << run << ": a vault record that does not open";
            const AllMemos all = readAllMemos(QString());
            ASSERT_TRUE(all.result) << "run " << run << ": " << all.result.reason.toStdString();
            ASSERT_EQ(all.memos.size(), memos.size()) << "run " << run;
            for (size_t i = 0; i < memos.size(); ++i)
                ASSERT_TRUE(all.memos[i].title == memos[i].title && all.memos[i].body == memos[i].body)
                    << "run " << run << ": memo " << i;
            closeStore();
        });

    reportKills("vault on over", "file", stats, ini);
}

} // namespace
