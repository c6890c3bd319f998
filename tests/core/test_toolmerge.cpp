// memokura-tool merge: the memos of another copy of the file brought in, two-way or against
// a common ancestor, between files of either format and password, read back through export.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "crypt/vault.h"
#include "memofile.h"
#include "rowname.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/mergememos.h"
#include "store/wholefile.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// Builds settings files in a temporary directory, runs the memokura-tool binary on them as a child
// process, and judges a merge by its exit status, its messages and the memos a later export
// prints. writeSide makes each input file, toolOn runs the tool with passwords on standard input,
// and exported reads the result back through the tool. The table drives one merge per row;
// separate tests cover a dry run and git calling the tool as its merge driver. The store used to
// fill vaults is shared by the whole process, so it is closed again before the tool works on the
// same file.
struct ToolRun {
    int status = -1;
    QByteArray out, err;
};

ToolRun toolOn(const QString& path, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral(MEMOKURA_TOOL), QStringList{"--file", path, "--password-stdin"} + args);
    p.write(input);
    // Closing the channel ends the tool's input once the queued bytes are sent, so a tool that
    // asks for one more password than the row supplies meets end of file instead of waiting for
    // the timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    // An exit code counts only after a normal exit. A crash becomes -1, which matches neither the
    // 0 of a merge done nor the 1 of a refusal.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Side {
    Format format;
    QString password;
    std::vector<MemoText> memos;
};

// A settings file holding side's memos: classic as the program writes it, or a vault of the
// lowest cost that the store fills.
void writeSide(const QString& path, const Side& side)
{
    // Only a classic side goes through this list. For a vault it stays empty, because the file
    // starts as a classic one and a memo such as cafe has no form there; its memos are appended
    // after the conversion.
    std::vector<memofile::Memo> memos;
    if (side.format == Format::Classic)
        for (const MemoText& m : side.memos)
            memos.push_back({m.title, bodyWithCrLf(m.body)});
    // A vault side starts under a throwaway classic password, which enableVault is then given as
    // the current one together with the side's real password.
    const QString classic = side.format == Format::Vault ? QStringLiteral("classic") : side.password;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(memofile::recordOf(classic) + memofile::listOf(memos, classic));
    // The bytes must be on disk before the store opens the same path below.
    f.close();
    if (side.format == Format::Vault) {
        setIniPath(path);
        ASSERT_TRUE(enableVault(classic, side.password, crypt::vault::minimumLimits()));
        ASSERT_TRUE(appendMemos(side.memos, QString()));
        // The tool is another process and the next writeSide sets another path, so the store must
        // not stay open on this file.
        closeStore();
    }
}

std::vector<MemoText> exported(const QString& path, const QString& password)
{
    const ToolRun out = toolOn(path, {"export", "--format", "json"}, password.toUtf8() + "\n");
    EXPECT_EQ(out.status, 0) << out.err.toStdString();
    std::vector<MemoText> memos;
    // Output that is not a JSON array gives no memos, so a failed export shows up as an empty
    // list. The order of the array is kept, so comparing the result also checks where merged memos
    // were placed.
    for (const QJsonValue& v : QJsonDocument::fromJson(out.out).array())
        memos.push_back({v["title"].toString(), v["body"].toString()});
    return memos;
}

// The non-ASCII character makes each run depend on the tool reading its password input as UTF-8.
const QString Ours = QStringLiteral("pw 鍵");
const QString Other = QStringLiteral("other pw");
const MemoText bank{"Bank", "1234\r\n"};
// Same title as bank with another body: the pair that makes a conflict, or a change when a base
// holds bank.
const MemoText bankNew{"Bank", "5678\r\n"};
// What bankNew becomes when it is added beside a Bank memo that stays: the body is unchanged and
// the title carries the mark.
const MemoText bankMarked{"Bank（統合）", "5678\r\n"};
const MemoText mail{"Mail", "secret"};
const MemoText wifi{"Wi-Fi", "pass"};
const MemoText cafe{"Café", "€ 5"}; // outside code page 932

// One merge and its outcome. Without a base the merge is two-way, and a memo missing on one side
// counts as new; with a base the same absence can be a deletion.
struct MergeRow {
    const char* what;
    Side target, other;
    std::optional<Side> base;
    QByteArray input; // the passwords typed, a line each
    int status;
    std::vector<MemoText> expected; // the target's memos after, as export gives them
    const char* said; // in what the tool says
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in MergeRow's namespace. It
// makes failures show the row's name.
void PrintTo(const MergeRow& r, std::ostream* os) { *os << r.what; }

class ToolMergeTest : public ::testing::TestWithParam<MergeRow> {
protected:
    // An ASSERT that fails inside writeSide leaves it before its own closeStore, and the open
    // store would carry over into the next row.
    void TearDown() override { closeStore(); }
};

TEST_P(ToolMergeTest, GivesTheExpectedFile)
{
    const MergeRow& r = GetParam();
    QTemporaryDir dir;
    const QString target = dir.path() + "/Memokura.ini";
    const QString other = dir.path() + "/Memokura.sync-conflict-20270104-101500-ABCDEFG.ini";
    const QString base = dir.path() + "/base.ini";
    writeSide(target, r.target);
    writeSide(other, r.other);
    QStringList args{"merge"};
    if (r.base) {
        writeSide(base, *r.base);
        args << "--base" << base;
    }
    // Taken after all the inputs are written, so any later difference comes from the tool.
    const QByteArray before = bytesOf(target);
    const QByteArray otherBefore = bytesOf(other);

    const ToolRun merged = toolOn(target, args << other, r.input);
    EXPECT_EQ(merged.status, r.status) << merged.err.toStdString();
    EXPECT_TRUE(merged.err.contains(r.said)) << merged.err.toStdString();
    EXPECT_EQ(bytesOf(other), otherBefore) << "the other copy is only read";
    if (r.status != 0)
        EXPECT_EQ(bytesOf(target), before) << "a refused merge writes nothing";
    // Read with the target's own password, since merging in a file of another password must not
    // change it. A refused row expects the memos it started with.
    EXPECT_EQ(exported(target, r.target.password), r.expected);
    // The result keeps the target's format, and a vault's check holds over the merged list.
    const ToolRun check = toolOn(target, {"check"}, r.target.password.toUtf8() + "\n");
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_TRUE(check.out.contains(r.target.format == Format::Vault ? "vault" : "classic"))
        << check.out.toStdString();
}

const Format C = Format::Classic, V = Format::Vault;

// Input holds one password line when all files share it, and a second for the other file and its
// base when they differ. In the second row {bank, mail} meets {bankNew, mail}: mail matches, Bank
// exists with another body, so bankNew is added last as bankMarked and three memos result. With a
// base, as in the mixed row, bank is unchanged here and changed there, so bankNew replaces it in
// place. rowName turns the description into the test's name.
INSTANTIATE_TEST_SUITE_P(Files, ToolMergeTest,
    ::testing::Values(
        MergeRow{"two-way classic, one password: what is missing comes in", {C, Ours, {bank, mail}},
            {C, Ours, {mail, wifi}}, {}, "pw 鍵\n", 0, {bank, mail, wifi}, "2 件 → 3 件（"},
        MergeRow{"two-way: a memo in both is kept once, another body beside it marked",
            {C, Ours, {bank, mail}}, {C, Ours, {bankNew, mail}}, {}, "pw 鍵\n", 0, {bank, mail, bankMarked},
            "から 1 件）"},
        MergeRow{"two-way vault from classic of another password, asked by name", {V, Ours, {bank}},
            {C, Other, {bank, wifi}}, {}, "pw 鍵\nother pw\n", 0, {bank, wifi}, "1 件 → 2 件（"},
        MergeRow{"two-way classic from a vault: a text the classic file cannot hold is refused",
            {C, Ours, {bank}}, {V, Other, {cafe, wifi}}, {}, "pw 鍵\nother pw\n", 1, {bank}, "「Café」"},
        MergeRow{"a wrong password for the other file writes nothing", {C, Ours, {bank}}, {C, Other, {wifi}},
            {}, "pw 鍵\nnot it\n", 1, {bank}, "パスワード"},
        MergeRow{"three-way: deleted there and kept here goes", {C, Ours, {bank, mail}}, {C, Ours, {mail}},
            Side{C, Ours, {bank, mail}}, "pw 鍵\n", 0, {mail}, "2 件 → 1 件（"},
        MergeRow{"three-way: deleted here and kept there stays deleted", {V, Ours, {mail}},
            {V, Ours, {bank, mail}}, Side{V, Ours, {bank, mail}}, "pw 鍵\n", 0, {mail}, "1 件 → 1 件（"},
        MergeRow{"three-way mixed: changed there takes the change in place", {V, Ours, {bank, mail}},
            {C, Other, {bankNew, mail}}, Side{C, Other, {bank, mail}}, "pw 鍵\nother pw\n", 0,
            {bankNew, mail}, "から 1 件）"},
        MergeRow{"three-way: changed on both sides differently keeps both",
            {V, Ours, {{"Bank", "9999"}, mail}}, {V, Ours, {bankNew, mail}}, Side{V, Ours, {bank, mail}},
            "pw 鍵\n", 0, {{"Bank", "9999"}, mail, bankMarked}, "2 件 → 3 件（"}),
    [](const auto& info) { return rowName(info.param.what); });

TEST(ToolMerge, DryRunListsWhatWouldComeInAndWritesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/Memokura.ini", other = dir.path() + "/other.ini";
    writeSide(target, {C, Ours, {bank}});
    writeSide(other, {C, Ours, {bankNew, wifi}});
    const QByteArray before = bytesOf(target);
    const ToolRun run = toolOn(target, {"merge", "--dry-run", other}, "pw 鍵\n");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Standard output carries only the titles that would come in, already marked where they clash;
    // the count goes to standard error.
    EXPECT_EQ(run.out, QByteArray("Bank（統合）\nWi-Fi\n"));
    EXPECT_TRUE(run.err.contains("1 件 → 3 件（")) << run.err.toStdString();
    EXPECT_EQ(bytesOf(target), before);
}

// git in dir, fed input; its exit status, or -1 when it did not run.
int git(
    const QString& dir, const QStringList& args, const QByteArray& input = {}, QByteArray* output = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("git"), args);
    // A git that cannot be started gives -1 here, which the test's first call turns into a skip.
    if (!p.waitForStarted(10000))
        return -1;
    // Git passes its standard input on to the merge driver, so this is how the password reaches
    // the tool.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(ToolMerge, IsGitsMergeDriverForTwoBranchesThatEachChangedTheFile)
{
    QTemporaryDir dir;
    const QString repo = dir.path();
    if (git(repo, {"--version"}) != 0)
        GTEST_SKIP() << "git is not installed";
    const QString file = repo + "/Memokura.ini";
    // An ASSERT inside the lambda leaves only the lambda. The first commit's add -A also takes in
    // .gitattributes, so both branches carry the driver setting.
    auto commit = [&](const Side& side, const char* message) {
        writeSide(file, side);
        ASSERT_EQ(git(repo, {"add", "-A"}), 0);
        ASSERT_EQ(git(repo, {"commit", "-q", "-m", message}), 0);
    };
    // Identity, signing and branch name are set here so the test does not depend on the user's git
    // configuration. Git replaces %O, %A and %B with files holding the ancestor, the current and
    // the other version; it takes the result from %A, which is why that one is the tool's --file.
    for (const QStringList& setting :
        {QStringList{"init", "-q", "-b", "main"}, {"config", "user.name", "Memokura test"},
            {"config", "user.email", "test@memokura.invalid"}, {"config", "commit.gpgsign", "false"},
            {"config", "merge.memokura.driver",
                QStringLiteral(MEMOKURA_TOOL) + " --password-stdin --file %A merge --base %O %B"}})
        ASSERT_EQ(git(repo, setting), 0);
    {
        QFile attributes(repo + "/.gitattributes");
        ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
        attributes.write("Memokura.ini merge=memokura\n");
    }
    // The ancestor, then a branch that deletes one memo and adds one, and main that changes
    // another and adds one of its own: each side's change is taken, and nothing is lost.
    commit({V, Ours, {bank, mail, wifi}}, "memos");
    ASSERT_EQ(git(repo, {"checkout", "-q", "-b", "laptop"}), 0);
    commit({V, Ours, {bank, mail, {"Phone", "0000"}}}, "laptop: Wi-Fi gone, a phone added");
    // Going back to the ancestor makes the branches diverge; otherwise git could fast-forward and
    // never call the driver.
    ASSERT_EQ(git(repo, {"checkout", "-q", "main"}), 0);
    commit({V, Ours, {bankNew, mail, wifi, {"Door", "1357"}}}, "desktop: bank changed, a door added");

    QByteArray said;
    ASSERT_EQ(git(repo, {"merge", "-m", "merged", "laptop"}, Ours.toUtf8() + "\n", &said), 0)
        << said.toStdString();
    // Bank changes in place, Wi-Fi goes because laptop deleted it and main left it alone, Door
    // stays, and Phone is added last.
    EXPECT_EQ(
        exported(file, Ours), (std::vector<MemoText>{bankNew, mail, {"Door", "1357"}, {"Phone", "0000"}}))
        << said.toStdString();
    QByteArray status;
    // Empty porcelain output means the merge was committed and the tool left no extra file in the
    // work tree.
    git(repo, {"status", "--porcelain"}, {}, &status);
    EXPECT_TRUE(status.isEmpty()) << status.toStdString();
    const ToolRun check = toolOn(file, {"check"}, Ours.toUtf8() + "\n");
    EXPECT_EQ(check.status, 0) << check.out.toStdString();
}

} // namespace
