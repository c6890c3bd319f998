// memokura-tool as a user runs it: passwords on standard input, data on standard output,
// messages on standard error, and the exit status.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include <QTemporaryFile>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "firstrunfiles.h"
#include "memofile.h"
#include "platform/core/instancelock.h"
#include "rearranged.h"
#include "rowname.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// Runs the built tool as a child process on temporary settings files and judges it by its exit
// status, its two output streams and the bytes it leaves on disk. A typical case builds a file
// with classicFile, runs the tool through tool(), then compares ini.bytes() or reads the memos
// back in this process with memosOf. The store's path and open state live outside the test
// objects, so a test that opens the store closes it before the tool runs. Passwords are fed one
// line per prompt: one opens a file, two set the password of a new one, three serve "vault on".
const QString Password = QStringLiteral("pw 鍵");

// A status of -1 means the tool did not exit normally. The tests expect 0 for success, 1 for a
// refusal or a problem found and 2 for wrong usage, so a crash can satisfy none of them.
struct ToolRun {
    int status = -1;
    QByteArray out, err;
};

// The tool on the file at path, fed `input` (each password a line); through launcher (another
// user, say) when one is given.
ToolRun toolOn(
    const QString& path, QStringList args, const QByteArray& input = {}, const QStringList& launcher = {})
{
    QProcess p;
    // Each prepend goes in front of the one before, so the order here is the reverse of the
    // command line: {"check"} becomes --file PATH --password-stdin check.
    args.prepend(QStringLiteral("--password-stdin"));
    args.prepend(path);
    args.prepend(QStringLiteral("--file"));
    if (launcher.isEmpty()) {
        p.start(QStringLiteral(MEMOKURA_TOOL), args);
    } else {
        // With a launcher, the tool's path is itself an argument. The process started is the
        // launcher's first word, followed by the launcher's own options, the tool, and the tool's
        // arguments.
        args.prepend(QStringLiteral(MEMOKURA_TOOL));
        p.start(launcher.first(), launcher.mid(1) + args);
    }
    p.write(input);
    // Closing the channel gives the tool its end of input once the pending bytes are written.
    // Without it, a tool that wants one more password line would wait until the time limit instead
    // of reporting missing input.
    p.closeWriteChannel();
    // This must be EXPECT: gtest's ASSERT macros return without a value, which does not compile in
    // a function that returns a ToolRun.
    EXPECT_TRUE(p.waitForFinished(60000));
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // here.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

// The usual way in: the current user, no launcher, the fixture's own file. Call toolOn directly
// for another path or user.
ToolRun tool(const TempIni& ini, QStringList args, const QByteArray& input = {})
{
    return toolOn(ini.path(), std::move(args), input);
}

// Builds a classic file without the store's writing code: the password encrypted under
// crypt::RecordKey as the record, then each title and body encrypted under the password. Memos are
// numbered from 0, so the second one is Title1 and Data1. Lines end in CR LF, and tests that cut
// or replace single lines depend on that.
QByteArray classicFile(const std::vector<MemoText>& memos)
{
    using crypt::EncryptText;
    QByteArray out =
        "[Memokura]\r\nKey=" + EncryptText(Password, crypt::RecordKey).toLatin1() + "\r\n[List]\r\n";
    for (size_t n = 0; n < memos.size(); ++n) {
        out += titleKey(int(n)).toLatin1() + "=" + EncryptText(memos[n].title, Password).toLatin1() + "\r\n";
        out += dataKey(int(n)).toLatin1() + "=" + EncryptText(memos[n].body, Password).toLatin1() + "\r\n";
    }
    return out;
}

// Reads through the store rather than through the tool's export, so that a mistake in the export
// cannot hide one in the import.
std::vector<MemoText> memosOf(const TempIni& ini, const QString& password)
{
    setIniPath(ini.path());
    const std::optional<QString> key = openStore(password);
    EXPECT_TRUE(key) << "the password does not open " << ini.path().toStdString();
    // If the password did not open the file, the failure is already recorded. The empty string
    // lets the function run on to closeStore instead of reading an optional that holds nothing.
    const AllMemos all = readAllMemos(key.value_or(QString()));
    closeStore();
    return all.memos;
}

// Texts that an exchange format can easily spoil: a comma in a title, quotes, CR LF inside a body,
// a blank line, a comma at the start of a line, half-width kana and an empty body. Several tests
// count on there being exactly three memos, and on the second being the one with the empty body.
const std::vector<MemoText> Tricky = {
    {QStringLiteral("銀行, 本店"), QStringLiteral("口座 \"123\"\r\n暗証 9999\r\n")},
    {QStringLiteral("ﾒｰﾙ"), QString()},
    {QStringLiteral("\"quoted\""), QStringLiteral("a,b\r\n\r\n,c")},
};

class ToolTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test body early, so a store opened in one test is not
    // still open when the next begins in the same process.
    void TearDown() override { closeStore(); }
};

// The parameter is the word given to --format. The tests also compare against it to choose the
// text they expect.
class ExchangeTest : public ToolTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(ExchangeTest, ExportThenImportIntoAnEmptyFileGivesTheSameMemos)
{
    TempIni from(classicFile(Tricky));
    // The extension is neither .csv nor .json, so only the --format option can be what selects the
    // format.
    const QString exported = from.dir() + "/memos.out";
    const ToolRun out =
        tool(from, {"export", "--format", GetParam(), "--output", exported}, Password.toUtf8() + "\n");
    ASSERT_EQ(out.status, 0) << out.err.toStdString();
    // Qt reports the rights of the owner and of the current user separately. For a file of one's
    // own both sets appear, so these four flags together mean mode 0600.
    EXPECT_EQ(QFileInfo(exported).permissions(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
        << "an export is plain text: the owner's alone";

    TempIni into;
    // The target has no password yet, so the import takes the input as a new password and its
    // repetition. The memos must then open under that password, not under the one they were
    // exported with.
    const ToolRun in = tool(into, {"import", "--format", GetParam(), exported}, "new pw\nnew pw\n");
    ASSERT_EQ(in.status, 0) << in.err.toStdString();
    EXPECT_EQ(memosOf(into, QStringLiteral("new pw")), Tricky);
}

TEST_P(ExchangeTest, ExportOfAVaultFileGoesToStandardOutputInListOrderTitleFirst)
{
    TempIni ini(classicFile(Tricky));
    // The conversion is done in this process, at the lowest key derivation cost to keep the test
    // quick. It also changes the password, so the export below must be given the new one.
    ASSERT_TRUE(enableVault(Password, QStringLiteral("強 pw"), crypt::vault::minimumLimits()));
    closeStore();
    const ToolRun out = tool(ini, {"export", "--format", GetParam()}, "強 pw\n");
    ASSERT_EQ(out.status, 0) << out.err.toStdString();
    // GetParam() is a char pointer, so it is wrapped to compare text and not addresses. The CSV
    // text shows the quoting rule: a field with a comma, quote or line break is quoted and its
    // inner quotes doubled, while ﾒｰﾙ with its empty body stays bare. The JSON text pins title
    // before body, which sorting the keys would reverse.
    const QByteArray expectedStart = QByteArray(GetParam()) == "csv"
        ? QByteArray("title,body\r\n\"銀行, 本店\",\"口座 \"\"123\"\"\r\n暗証 9999\r\n\"\r\nﾒｰﾙ,\r\n")
        : QByteArray("[\n    {\n        \"title\": \"銀行, 本店\",\n        \"body\": \"口座 "
                     "\\\"123\\\"\\r\\n暗証 9999\\r\\n\"\n    },");
    EXPECT_TRUE(out.out.startsWith(expectedStart)) << out.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, ExchangeTest, ::testing::Values("json", "csv"));

// The ASSERT leaves only this helper, not the test that called it. The file is closed when f goes
// out of scope, so the bytes are on disk before the caller starts the tool.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

// The same two memos in both formats, so the count expected after an import does not depend on
// which one a case uses.
const QByteArray TwoAsCsv = "title,body\r\n一,1\r\n二,2\r\n";
const QByteArray TwoAsJson = R"([{"title": "一", "body": "1"}, {"title": "二", "body": "2"}])";

// One import of a file whose name, content and --format option may disagree. The name becomes the
// end of the test's name, so it may hold only what gtest allows there: letters, digits and
// underscores.
struct ExtensionCase {
    const char* name;
    const char* file;
    QByteArray content;
    QStringList format; // the --format option, if any
    int status;
};

class ImportFormatTest : public ToolTest, public ::testing::WithParamInterface<ExtensionCase> { };

TEST_P(ImportFormatTest, FollowsTheExtensionUnlessFormatIsGiven)
{
    const ExtensionCase& c = GetParam();
    TempIni ini(classicFile(Tricky));
    const QString file = ini.dir() + "/" + c.file;
    writeFile(file, c.content);
    // The option goes between the command and the file. An empty list adds nothing, which leaves
    // the choice of format to the extension.
    const ToolRun r =
        tool(ini, QStringList{"import"} + c.format + QStringList{file}, Password.toUtf8() + "\n");
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    // The file starts with the three memos of Tricky. An accepted import adds two, making 5, and a
    // refused one must leave 3, not a part of the new ones.
    EXPECT_EQ(memosOf(ini, Password).size(), c.status == 0 ? 5u : 3u);
    // The hint is required only where no format was given. With an explicit --format that does not
    // suit the content, telling the user to add the option would be no help.
    if (c.status != 0 && c.format.isEmpty())
        EXPECT_TRUE(r.err.contains("--format")) << "the refusal names the option: " << r.err.toStdString();
}

// Without the option, .csv is read as CSV and the other extensions here as JSON, which is why CSV
// text in new.txt fails. The last two cases set the option against the extension both ways: CSV in
// new.json passes with "--format csv", and CSV in new.csv fails with "--format json".
INSTANTIATE_TEST_SUITE_P(Cases, ImportFormatTest,
    ::testing::Values(ExtensionCase{"CsvExtension", "new.csv", TwoAsCsv, {}, 0},
        ExtensionCase{"JsonExtensionInCapitals", "new.JSON", TwoAsJson, {}, 0},
        ExtensionCase{"OtherExtensionIsReadAsJson", "new.txt", TwoAsJson, {}, 0},
        ExtensionCase{"CsvUnderOtherExtensionNeedsTheOption", "new.txt", TwoAsCsv, {}, 1},
        ExtensionCase{"OptionOverExtension", "new.json", TwoAsCsv, {"--format", "csv"}, 0},
        ExtensionCase{"OptionWrongForTheContent", "new.csv", TwoAsCsv, {"--format", "json"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, ExportFollowsTheOutputExtensionAndImportOfItAppendsWithTheCounts)
{
    TempIni ini(classicFile(Tricky));
    const QString csv = ini.dir() + "/memos.csv";
    ASSERT_EQ(tool(ini, {"export", "--output", csv}, Password.toUtf8() + "\n").status, 0);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("title,body\r\n")) << "a .csv output is CSV";

    // One's own export taken back is appended, not restored: every memo is there twice.
    const ToolRun r = tool(ini, {"import", csv}, Password.toUtf8() + "\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The message gives the count before and after the import: 3 memos in the file plus the 3 of
    // the export make 6.
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("3 件 → 6 件"))) << r.err.toStdString();
    std::vector<MemoText> twice = Tricky;
    twice.insert(twice.end(), Tricky.begin(), Tricky.end());
    EXPECT_EQ(memosOf(ini, Password), twice);
}

// One CSV import into a file that already holds a single memo. With vault set, the file is
// converted first, which changes both the password and the characters it can take.
struct ImportCase {
    const char* name;
    bool vault;
    QByteArray csv;
    int status;
    std::vector<const char*> named; // what the refusal must name
};

class ImportTest : public ToolTest, public ::testing::WithParamInterface<ImportCase> { };

TEST_P(ImportTest, RefusesTheWholeImportNamingEachLineOrTakesIt)
{
    const ImportCase& c = GetParam();
    TempIni ini(classicFile({{QStringLiteral("既存"), QStringLiteral("x")}}));
    QString password = Password;
    if (c.vault) {
        ASSERT_TRUE(enableVault(Password, QStringLiteral("v pw"), crypt::vault::minimumLimits()));
        closeStore();
        password = QStringLiteral("v pw");
    }
    const QString file = ini.dir() + "/in.csv";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.csv);
    // Closed by hand because f lives to the end of the test. Bytes still in its buffer would be
    // missing from what the tool reads.
    f.close();
    // Taken after a possible conversion to a vault, so the comparison below covers the import
    // alone.
    const QByteArray before = ini.bytes();

    const ToolRun r = tool(ini, {"import", "--format", "csv", file}, password.toUtf8() + "\n");
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    const QString err = QString::fromUtf8(r.err);
    for (const char* n : c.named)
        EXPECT_TRUE(err.contains(QString::fromUtf8(n))) << n << " not in: " << r.err.toStdString();
    // In an accepted case each line feed ends one record and the header is no memo.
    // "title,body\r\ncafé,🔑\r\n" has 2 line feeds, so with the memo already there 1 + 2 - 1 = 2
    // are expected. A new accepted case must therefore have no line break inside a field and must
    // end with one.
    if (c.status != 0)
        EXPECT_EQ(ini.bytes(), before) << "a refused import writes nothing";
    else
        EXPECT_EQ(memosOf(ini, password).size(), 1u + size_t(c.csv.count('\n')) - 1);
}

// One character past the limit of 50 for a title; the body below is likewise one past 10000. Both
// are ASCII, so bytes and characters count the same.
const QByteArray Title51 = QByteArray(51, 'T');
const QByteArray Body10001 = QByteArray(10001, 'b');

INSTANTIATE_TEST_SUITE_P(Cases, ImportTest,
    ::testing::Values(ImportCase{"EmptyTitleAndLongTextsAreNamed", false,
                          "title,body\r\nok,fine\r\n,no title\r\n" + Title51 + ",x\r\n\"multi\r\nline\","
                              + Body10001 + "\r\n",
                          1, {"3 行目", "タイトルが空です", "4 行目", "50 文字", "5 行目", "10000 文字"}},
        ImportCase{"CharacterWithoutCodeIsRefusedInAClassicFile", false,
            "title,body\r\ncafé,ok\r\nfine,🔑\r\nplain,ok\r\n", 1, {"2 行目", "é", "3 行目", "🔑"}},
        ImportCase{"AnyCharacterIsTakenIntoAVaultFile", true, "title,body\r\ncafé,🔑\r\n", 0, {}},
        ImportCase{"LimitsCountCharactersNotUnits", true,
            "title,body\r\n" + QString(50, QChar(0x1F511)).toUtf8() + ",x\r\n", 0, {}},
        ImportCase{"LineBrokenTitleIsRefusedNamingItsLine", false, "title,body\r\nok,fine\r\n\"a\nb\",x\r\n",
            1, {"3 行目", "タイトルに改行があります"}},
        ImportCase{"TitleWithALineSeparatorIsRefusedAsALineBreak", true,
            "title,body\r\nok,fine\r\na\u2028b,x\r\n", 1, {"3 行目", "タイトルに改行があります"}},
        ImportCase{"BytesThatAreNotUtf8AreRefusedNotReplaced", true,
            "title,body\r\nok,a\xff\xfe"
            "b\r\n",
            1, {"UTF-8"}},
        ImportCase{"NulInATextIsRefusedNamingItsLine", true,
            "title,body\r\nok,fine\r\nplain," + QByteArray("a\0b", 3) + "\r\n" + QByteArray("t\0", 2)
                + ",x\r\n",
            1, {"3 行目", "4 行目", "NUL"}},
        ImportCase{"MalformedInputIsRefused", false, "title,body\r\n\"open,x\r\n", 1, {"引用符"}},
        ImportCase{"WrongHeaderIsRefused", false, "name,text\r\na,b\r\n", 1, {"title,body"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpreadsheetCsv {
    const char* what;
    QByteArray csv;
};

class SpreadsheetCsvTest : public ToolTest, public ::testing::WithParamInterface<SpreadsheetCsv> { };

// CSV as spreadsheets save it: a blank line at the end is no memo, and a bare CR ends a line
// as LF and CR LF do, also in a quoted body.
TEST_P(SpreadsheetCsvTest, IsTakenAsTheMemosItHolds)
{
    TempIni ini;
    const QString file = ini.dir() + "/in.csv";
    writeFile(file, GetParam().csv);
    const ToolRun r = tool(ini, {"import", file}, "new pw\nnew pw\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(memosOf(ini, QStringLiteral("new pw")), (std::vector<MemoText>{{"一", "1"}, {"二", "a\r\nb"}}));
}

INSTANTIATE_TEST_SUITE_P(Files, SpreadsheetCsvTest,
    ::testing::Values(
        SpreadsheetCsv{"a blank line at the end", "title,body\r\n一,1\r\n二,\"a\r\nb\"\r\n\r\n"},
        SpreadsheetCsv{"bare CR line ends", "title,body\r一,1\r二,\"a\rb\"\r"}),
    [](const auto& info) { return rowName(info.param.what); });

// JSON may spell a lone surrogate as an escape; a vault stores UTF-8, which cannot hold one.
TEST_F(ToolTest, ImportRefusesALoneSurrogateIntoAVault)
{
    TempIni ini(classicFile({{QStringLiteral("既存"), QStringLiteral("x")}}));
    ASSERT_TRUE(enableVault(Password, QStringLiteral("v pw"), crypt::vault::minimumLimits()));
    closeStore();
    const QString file = ini.dir() + "/in.json";
    writeFile(file, R"([{"title": "ok", "body": "fine"}, {"title": "a\ud800b", "body": "x"}])");
    const QByteArray before = ini.bytes();
    const ToolRun r = tool(ini, {"import", file}, "v pw\n");
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("2 件目"))) << r.err.toStdString();
    EXPECT_EQ(ini.bytes(), before) << "a refused import writes nothing";
}

// The first import makes a classic file, whose record holds the password in code page 932: a
// password outside it is refused before any file is made, not stored as something else.
TEST_F(ToolTest, FirstImportRefusesAPasswordTheClassicRecordCannotHoldAndMakesNoFile)
{
    TempIni ini;
    const QString file = ini.dir() + "/in.json";
    writeFile(file, R"([{"title": "t", "body": "b"}])");
    const ToolRun r = tool(ini, {"import", file}, "pw😀\npw😀\n");
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("使用できない文字が含まれています：😀")))
        << r.err.toStdString();
    EXPECT_FALSE(ini.exists()) << "a refused first import made the file";
}

// The tool stores what the program's editor would: bodies with CR LF, and it opens a file
// whose stored password has spaces at its ends typed without them, as the program does.
TEST_F(ToolTest, ImportStoresBodiesAsTheEditorDoesAndOpensASpacedRecord)
{
    const QString spaced = QStringLiteral(" pw ");
    TempIni ini(memofile::recordOf(spaced));
    const QString file = ini.dir() + "/in.json";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"([{"title": "t", "body": "one\ntwo\r\nthree\n"}])");
    f.close();
    // Both spellings must open the same file. Each run appends one memo, which is why two are
    // expected afterwards.
    for (const char* typed : {"pw\n", " pw \n"}) {
        const ToolRun r = tool(ini, {"import", "--format", "json", file}, typed);
        EXPECT_EQ(r.status, 0) << typed << r.err.toStdString();
    }
    const std::vector<MemoText> memos = memosOf(ini, QStringLiteral("pw"));
    ASSERT_EQ(memos.size(), 2u);
    // A bare LF becomes CR LF, and the CR LF already there is not given a second CR:
    // "one\ntwo\r\nthree\n" gains exactly two characters.
    EXPECT_EQ(memos[0].body, QStringLiteral("one\r\ntwo\r\nthree\r\n"));
}

// Without --file the tool finds the file as the program does. Root may write anywhere, so a
// copy of the tool runs as nobody from a folder of the test's, with a home of its own.
struct DefaultFileCase {
    const char* name;
    bool programFolderWritable;
    const char* configHome; // relative to the home; null: unset
    const char* expected; // the file, relative to the test's folder
};

class DefaultFileTest : public ToolTest, public ::testing::WithParamInterface<DefaultFileCase> { };

// The launcher of the test below spells this number out again in its setpriv options. The two must
// stay equal, or the folders would be handed to one user and the tool run as another.
constexpr uid_t Nobody = 65534;

// Lists everything below dir as one string that two moments can be compared by. Hidden entries are
// included because a folder such as .config would otherwise go unnoticed. The names are sorted
// because QDirIterator promises no order.
std::string entriesUnder(const QString& dir)
{
    QStringList out;
    QDirIterator it(
        dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size());
    out.sort();
    return out.join(u' ').toStdString();
}

TEST_P(DefaultFileTest, EveryCommandNamesTheFileAndOnlyAWriteMakesItsFolder)
{
    const DefaultFileCase& c = GetParam();
    QTemporaryDir top;
    const QString program = top.path() + "/bin", home = top.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(program) && QDir().mkpath(home));
    // The tool treats the folder it lies in as a place for the settings file, so it needs a copy
    // in a folder whose rights the test can set.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MEMOKURA_TOOL), program + "/memokura-tool"));
    writeFile(top.path() + "/new.json", TwoAsJson);
    // QTemporaryDir makes its folder for the owner alone. Another user could then reach neither
    // the tool nor new.json, so the way to them is opened for reading and passing through, but not
    // for writing.
    for (const QString& d : {top.path(), program})
        ASSERT_EQ(chmod(QFile::encodeName(d).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(top.path() + "/new.json").constData(), 0644), 0);
    QStringList launcher;
    // Mode bits do not stop root, so as root the cases are told apart by ownership: the tool runs
    // as Nobody, who owns the home and, in the writable case, the program folder as well.
    // Otherwise the folder stays root's with mode 0755, which Nobody cannot write.
    if (getuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(home).constData(), Nobody, Nobody), 0);
        // A program folder the user may write is one of the user's: one that others may
        // write too is refused as a settings folder.
        if (c.programFolderWritable)
            ASSERT_EQ(chown(QFile::encodeName(program).constData(), Nobody, Nobody), 0);
        launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    } else if (!c.programFolderWritable) {
        // An ordinary user owns the folder, so taking away the write bit is enough and no launcher
        // is needed.
        ASSERT_EQ(chmod(QFile::encodeName(program).constData(), 0555), 0);
    }
    // The rest of the environment stays: a sanitized build reads its options from it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Left in place, these values from the session running the tests would point the tool at
    // folders outside the test's. Only the cases that name a config home put the first one back.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_RUNTIME_DIR");
    env.insert("HOME", home);
    if (c.configHome)
        env.insert("XDG_CONFIG_HOME", home + "/" + c.configHome);
    const QString expected = top.path() + "/" + c.expected;
    // Uses a process of its own because toolOn passes --file, and the point here is what happens
    // without it. The name of the settings file is checked on each run, including those that fail,
    // and the caller compares only the exit status.
    auto run = [&](const QStringList& args, const QByteArray& input) {
        QProcess p;
        p.setProcessEnvironment(env);
        const QStringList command =
            launcher + QStringList{program + "/memokura-tool", "--password-stdin"} + args;
        p.start(command.first(), command.mid(1));
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("設定ファイル：") + expected + "\n"))
            << args.join(' ').toStdString() << " does not name " << expected.toStdString() << ": "
            << err.toStdString();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    // Taken after all the set-up, so that any difference comes from the two commands that follow.
    const std::string before = entriesUnder(top.path());
    EXPECT_EQ(run({"check"}, "pw\n"), 1);
    EXPECT_EQ(run({"export"}, "pw\n"), 1);
    EXPECT_EQ(entriesUnder(top.path()), before) << "a command that finds no file makes nothing";

    // No file exists yet, so the import reads the new password twice and creates the file along
    // with the folders above it.
    EXPECT_EQ(run({"import", top.path() + "/new.json"}, "pw\npw\n"), 0);
    ASSERT_TRUE(QFile::exists(expected)) << "the import wrote elsewhere";
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(expected).path()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. The writable case is left out
    // because its folder is the program folder, whose mode the test itself set to 0755.
    if (!c.programFolderWritable)
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "the folder made in the config home is the user's alone";
    EXPECT_EQ(run({"check"}, "pw\n"), 0);
}

// The three places in order of preference: beside the program if that folder can be written,
// otherwise memokura under XDG_CONFIG_HOME, or under .config in the home when that is unset.
// Neither cfg nor .config exists beforehand, so the tool has to make two levels of folders.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultFileTest,
    ::testing::Values(DefaultFileCase{"ProgramFolderWritable", true, nullptr, "bin/Memokura.ini"},
        DefaultFileCase{"ConfigHomeUnset", false, nullptr, "home/.config/memokura/Memokura.ini"},
        DefaultFileCase{"ConfigHomeSet", false, "cfg", "home/cfg/memokura/Memokura.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, WrongPasswordsWriteNothing)
{
    TempIni ini(classicFile(Tricky));
    const QByteArray classic = ini.bytes();
    // A file the import takes under the right password (the last step shows it), so only the
    // password can stop it.
    const QString added = ini.dir() + "/added.json";
    QFile json(added);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write("[{\"title\": \"追加\", \"body\": \"本文\"}]");
    json.close();

    const QString wrongPassword = QStringLiteral("パスワードが間違っています");
    // Each input has one thing wrong and no more: in the first, the old password is wrong but the
    // new pair matches; in the second, the old one is right and the pair differs. The message then
    // shows which check refused.
    const struct {
        QStringList args;
        QByteArray input;
        QString says;
    } cases[] = {
        {{"vault", "on", "--kdf-cost", "minimum"}, "wrong\nnew\nnew\n", wrongPassword},
        {{"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nnew\nother\n",
            QStringLiteral("2 回のパスワードが一致しません")},
        {{"import", added}, "wrong\n", wrongPassword},
        {{"check"}, "wrong\n", wrongPassword},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(ini, c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(ini.bytes(), classic) << c.args.join(' ').toStdString();
    }

    ASSERT_EQ(
        tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nnew\nnew\n").status, 0);
    const QByteArray vault = ini.bytes();
    // The file is now a vault whose password is "new". "neW" differs from it only in the case of
    // one letter, so a comparison that ignores case would be caught.
    for (const QStringList& args : {QStringList{"vault", "off"}, QStringList{"import", added}}) {
        const ToolRun r = tool(ini, args, "neW\n");
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(wrongPassword)) << r.err.toStdString();
        EXPECT_EQ(ini.bytes(), vault) << args.join(' ').toStdString();
    }

    const ToolRun in = tool(ini, {"import", added}, "new\n");
    ASSERT_EQ(in.status, 0) << in.err.toStdString();
    // Turning the vault off takes one password and keeps it: the classic file that results opens
    // with "new", not with the password it had before the vault.
    ASSERT_EQ(tool(ini, {"vault", "off"}, "new\n").status, 0);
    std::vector<MemoText> expected = Tricky;
    expected.push_back({QStringLiteral("追加"), QStringLiteral("本文")});
    EXPECT_EQ(memosOf(ini, QStringLiteral("new")), expected);
}

TEST_F(ToolTest, CheckReportsFormatCountAndEveryValueThatDoesNotOpen)
{
    TempIni ini(classicFile(Tricky));
    ToolRun r = tool(ini, {"check"}, Password.toUtf8() + "\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The whole output is compared, so a change in wording, order or line breaks of the report has
    // to be made here too.
    EXPECT_EQ(QString::fromUtf8(r.out),
        QStringLiteral(
            "形式: 従来の形式 (classic)\n鍵導出: なし\nメモ: 3 件\n詰まっている: はい\n読めない値: 0 個\n"));

    ASSERT_EQ(tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nv\nv\n").status, 0);
    setIniPath(ini.path());
    QString body = ReadIni(ListSection, dataKey(1));
    // Changes one character of the encrypted body, choosing B where an A already stands so that
    // the value is sure to differ. One such value makes check exit 1 and name Data1, while the
    // count stays at 3 memos.
    body[5] = body[5] == u'A' ? u'B' : u'A';
    ASSERT_TRUE(WriteIni(ListSection, dataKey(1), body));
    r = tool(ini, {"check"}, "v\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(QString::fromUtf8(r.out),
        QStringLiteral(
            "形式: 強い形式 (vault)\n鍵導出: Argon2id 1 回、8 KiB\nメモ: 3 件\n詰まっている: はい\n"
            "読めない値: 1 個\n  Data1\n"));
}

// Users count memos from 1 in every refusal; slot key names are check's report alone.
TEST_F(ToolTest, RefusalsCountMemosFromOne)
{
    TempIni ini(classicFile({{"一", "1"}, {"二", "2"}, {"三", "3"}, {"四", "4"}}));
    ASSERT_TRUE(enableVault(Password, QStringLiteral("v pw"), crypt::vault::minimumLimits()));
    ASSERT_TRUE(appendMemos({{QStringLiteral("Café €"), QStringLiteral("5")}}, QString()));
    closeStore();
    const ToolRun off = tool(ini, {"vault", "off"}, "v pw\n");
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(QString::fromUtf8(off.err).contains(QStringLiteral("5 件目「Café €」")))
        << off.err.toStdString();

    setIniPath(ini.path());
    QString body = ReadIni(ListSection, dataKey(1));
    body[5] = body[5] == u'A' ? u'B' : u'A';
    ASSERT_TRUE(WriteIni(ListSection, dataKey(1), body));
    const ToolRun out = tool(ini, {"export"}, "v pw\n");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(QString::fromUtf8(out.err).contains(QStringLiteral("読み取れないメモがあります：2 件目")))
        << out.err.toStdString();
    for (const ToolRun& r : {off, out})
        EXPECT_FALSE(QString::fromUtf8(r.err).contains(QStringLiteral("スロット"))) << r.err.toStdString();
}

// A new password from standard input is held to the prompt's rules: a character the prompt
// cannot type would make a record no prompt opens.
TEST_F(ToolTest, NewPasswordWithACharacterNoPromptCanTypeIsRefused)
{
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(R"([{"title": "t", "body": "b"}])");
    json.close();
    const struct {
        QByteArray password;
        const char* named;
    } passwords[] = {{"a\tb", "U+0009"},
        {"a\x01"
         "b",
            "U+0001"},
        {QByteArray("a\0b", 3), "U+0000"}};
    for (const auto& p : passwords) {
        SCOPED_TRACE(p.named);
        const QByteArray twice = p.password + "\n" + p.password + "\n";
        TempIni fresh;
        const ToolRun first = tool(fresh, {"import", json.fileName()}, twice);
        EXPECT_EQ(first.status, 1);
        EXPECT_TRUE(QString::fromUtf8(first.err).contains(
            QStringLiteral("使用できない文字が含まれています：") + p.named))
            << first.err.toStdString();
        EXPECT_FALSE(fresh.exists()) << "a first run wrote its record";

        TempIni classic(classicFile(Tricky));
        const QByteArray before = classic.bytes();
        const ToolRun on =
            tool(classic, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\n" + twice);
        EXPECT_EQ(on.status, 1);
        EXPECT_TRUE(QString::fromUtf8(on.err).contains(QString::fromLatin1(p.named))) << on.err.toStdString();
        EXPECT_EQ(classic.bytes(), before);
    }
}

// Passwords and bodies pass through the tool: no core of it is written, whatever the shell
// allows.
TEST_F(ToolTest, TurnsCoreDumpsOff)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    rlimit allowed = saved;
    allowed.rlim_cur = allowed.rlim_max;
    if (allowed.rlim_cur == 0)
        allowed = {RLIM_INFINITY, RLIM_INFINITY}; // root may raise the hard limit too
    if (setrlimit(RLIMIT_CORE, &allowed) != 0)
        GTEST_SKIP() << "this process may not allow core dumps, so it cannot show their barring";
    TempIni ini(classicFile(Tricky));
    QProcess p;
    p.start(QStringLiteral(MEMOKURA_TOOL), {"--file", ini.path(), "--password-stdin", "check"});
    const bool started = p.waitForStarted(60000);
    setrlimit(RLIMIT_CORE, &saved);
    ASSERT_TRUE(started);
    // It names the file before it waits for the password on its input, which stays open.
    p.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(p.waitForReadyRead(60000));
    QFile limits(QStringLiteral("/proc/%1/limits").arg(p.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    QByteArray core;
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            core = line.simplified();
    EXPECT_EQ(core, "Max core file size 0 0 bytes");
    p.write(Password.toUtf8() + "\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Memos whose record was taken away are no first run: whatever password came next would
// become the record (for a vault, under the fixed record key, where anyone reads it back).
TEST_F(ToolTest, MemosWithoutARecordAreRefusedAndNothingIsWritten)
{
    TempIni ini(classicFile(Tricky));
    ASSERT_EQ(tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nv\nv\n").status, 0);
    // The file stays on disk after close() and is deleted when this object goes out of scope. Its
    // name does not end in .csv, so the import reads it as JSON without being told.
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(R"([{"title": "t", "body": "b"}])");
    json.close();

    // The vault round comes first because the file has just been converted. The second round
    // writes a fresh classic file over it.
    for (const bool vault : {true, false}) {
        SCOPED_TRACE(vault ? "vault" : "classic");
        if (!vault)
            ini.write(classicFile(Tricky));
        QByteArray bytes = ini.bytes();
        const qsizetype at = bytes.indexOf("Key=");
        ASSERT_GE(at, 0);
        // Removes the record's whole line with its CR LF. In the classic file it starts at 12,
        // after "[Memokura]\r\n"; if its CR LF were at 40, 40 + 2 - 12 = 30 bytes would go.
        bytes.remove(at, bytes.indexOf("\r\n", at) + 2 - at);
        ini.write(bytes);
        const struct {
            QStringList args;
        } cases[] = {
            {{"import", json.fileName()}}, {{"check"}}, {{"export"}}, {{"vault", vault ? "off" : "on"}}};
        for (const auto& c : cases) {
            // Three lines are enough for "vault on", which reads the most passwords. No command
            // can therefore fail merely because its input ran out.
            const ToolRun r = tool(ini, c.args, "v\nv\nv\n");
            EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
            EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("パスワードの記録がありません")))
                << r.err.toStdString();
            EXPECT_EQ(ini.bytes(), bytes) << c.args.join(' ').toStdString();
        }
    }
}

class FirstImportTest : public ToolTest,
                        public ::testing::WithParamInterface<firstrunfiles::FirstRunFile> { };

// The first import takes a new password only into a file of nothing but the position and the
// settings; any other file without a record is refused before a password is read.
TEST_P(FirstImportTest, OnlyAFileOfNothingButThePositionAndSettingsTakesANewPassword)
{
    const firstrunfiles::FirstRunFile& c = GetParam();
    TempIni ini;
    if (c.file)
        ini.write(c.file);
    const QString json = ini.dir() + "/in.json";
    writeFile(json, R"([{"title": "t", "body": "b"}])");
    if (c.firstRun) {
        const ToolRun r = tool(ini, {"import", json}, "new pw\nnew pw\n");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(memosOf(ini, QStringLiteral("new pw")), (std::vector<MemoText>{{"t", "b"}}));
        return;
    }
    // With nothing on the input, a prompt would say so.
    const ToolRun r = tool(ini, {"import", json});
    EXPECT_EQ(r.status, 1);
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.contains(QStringLiteral("パスワードの記録がありません"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("標準入力にパスワードがありません"))) << err.toStdString();
    EXPECT_EQ(ini.bytes(), QByteArray(c.file));
}

INSTANTIATE_TEST_SUITE_P(Files, FirstImportTest, ::testing::ValuesIn(firstrunfiles::firstRunFiles),
    [](const auto& info) { return rowName(info.param.what); });

// A record that asks for an absurd cost is refused as damaged before any password is read,
// with words that are not those of a wrong password.
TEST_F(ToolTest, RecordOfAbsurdCostIsRefusedAsDamagedBeforeAnyPasswordIsRead)
{
    TempIni ini(classicFile(Tricky));
    ASSERT_EQ(tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nv\nv\n").status, 0);
    const QByteArray good = ini.bytes();
    // The numbers are passes and bytes: 1:8192 is what check prints as "1 回、8 KiB". The first case
    // raises both, the second only the passes, and the third only the memory, to 1 GiB plus 1 KiB,
    // so each limit is tested by itself as well.
    for (const char* cost : {"32:4294967296", "5:8192", "1:1073742848"}) {
        QByteArray bytes = good;
        bytes.replace("argon2id13:1:8192:", QByteArray("argon2id13:") + cost + ":");
        // Proves that the replacement took place. If the record were written differently one day,
        // the rounds would otherwise run on an intact record.
        ASSERT_NE(bytes, good);
        ini.write(bytes);
        // With no password on the input, a refusal that waited for one would say so instead.
        const ToolRun r = tool(ini, {"check"});
        EXPECT_EQ(r.status, 1) << cost;
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains(QStringLiteral("パスワードの記録が壊れています"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("鍵導出のコスト"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("パスワードが間違っています"))) << err.toStdString();
        EXPECT_EQ(ini.bytes(), bytes);
    }
}

// Eight invalid bytes are no password: decoded with replacement, any eight would be the same.
TEST_F(ToolTest, PasswordThatIsNotUtf8IsRefused)
{
    TempIni ini(classicFile(Tricky));
    const QByteArray before = ini.bytes();
    // Three ways of not being UTF-8: bytes that occur nowhere in it, a three-byte character cut
    // after its second byte, and an overlong form of a character that fits in one byte.
    const QByteArray invalid[] = {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", "pw \xe9\x8d", "\xc0\xaf"};
    for (const QByteArray& bytes : invalid) {
        const ToolRun r = tool(ini, {"check"}, bytes + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("UTF-8"))) << r.err.toStdString();
        EXPECT_FALSE(QString::fromUtf8(r.err).contains(QStringLiteral("パスワードが間違っています")));
    }
    // A first run with such a password writes nothing either.
    TempIni empty;
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(R"([{"title": "t", "body": "b"}])");
    json.close();
    // Both lines hold the same bytes, so the refusal cannot be put down to two passwords that
    // differ.
    const ToolRun r = tool(empty, {"import", json.fileName()}, "\xff\xfe\n\xff\xfe\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(empty.exists());
    EXPECT_EQ(ini.bytes(), before);
    // And the valid password still opens.
    EXPECT_EQ(tool(ini, {"check"}, Password.toUtf8() + "\n").status, 0);
}

// An empty title below live memos hides them from every list and lets the next add write
// over them: check must not call such a list compact.
TEST_F(ToolTest, CheckReportsMemosThatAnEmptyTitleHides)
{
    // Splitting at LF leaves the CR on each line. The replacement therefore ends in \r, and
    // joining with LF restores CR LF throughout. Title0 stays listed, the empty Title1 ends the
    // list and the memo under Title2 is hidden: hence 1 memo, 1 hidden, and status 1 although no
    // value is unreadable.
    QList<QByteArray> lines = classicFile(Tricky).split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith("Title1="))
            line = "Title1=\r";
    TempIni ini(lines.join('\n'));
    const ToolRun r = tool(ini, {"check"}, Password.toUtf8() + "\n");
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out),
        QStringLiteral(
            "形式: 従来の形式 (classic)\n鍵導出: なし\nメモ: 1 件\n詰まっている: いいえ\n読めない値: 0 個\n"
            "隠れたメモ: 1 件（Title1 が空で、一覧はそこで終わります）\n"));
}

// A parameter brings an edit of the file's lines and the names of the values that check must then
// report.
class ToolRearranged : public ToolTest, public ::testing::WithParamInterface<Rearranged> { };

// check, export and import each refuse the edited file and leave it as it is; check names each
// value that is not where it belongs, export writes nothing, and each says why.
TEST_P(ToolRearranged, CheckExportAndImportRefuseAndWriteNothing)
{
    TempIni ini;
    const Copies copies = makeCopies();
    ASSERT_FALSE(copies.current.isEmpty());
    ASSERT_EQ(tool(ini, {"check"}, TamperPassword.toUtf8() + "\n").status, 0);

    Lines file(copies.current);
    GetParam().edit(file, copies);
    ini.write(file.bytes());
    const QByteArray edited = ini.bytes();
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(R"([{"title": "t", "body": "b"}])");
    json.close();
    // The password, and for a first run the new one twice.
    const QByteArray input = (TamperPassword + u'\n' + TamperPassword + u'\n').toUtf8();
    std::optional<NewMachine> elsewhere;
    if (!foundByThisMachine(GetParam().found))
        elsewhere.emplace();

    for (const QStringList& args :
        {QStringList{"check"}, QStringList{"export"}, QStringList{"import", json.fileName()}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun r = tool(ini, args, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ini.bytes(), edited);
        const QString out = QString::fromUtf8(r.out), err = QString::fromUtf8(r.err);
        switch (GetParam().found) {
            case Found::Misfit:
                if (args[0] != QLatin1String("check"))
                    break;
                EXPECT_TRUE(out.contains(QStringLiteral("読めない値: %1 個").arg(GetParam().problems.size())))
                    << out.toStdString();
                for (const QString& p : GetParam().problems)
                    EXPECT_TRUE(out.contains(QStringLiteral("  ") + p + u'\n'))
                        << p.toStdString() << " in " << out.toStdString();
                continue;
            case Found::DamagedRecord:
                EXPECT_TRUE(err.contains(QStringLiteral("パスワードの記録が壊れています")))
                    << err.toStdString();
                break;
            case Found::OlderCopy:
                EXPECT_TRUE(err.contains(QStringLiteral("ファイルの世代 1、覚えている世代 2")))
                    << err.toStdString();
                break;
            case Found::MissingRecord:
                EXPECT_TRUE(err.contains(QStringLiteral("パスワードの記録がありません")))
                    << err.toStdString();
                break;
        }
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, ToolRearranged, ::testing::ValuesIn(rearranged),
    [](const auto& info) { return rowName(info.param.what); });

// A vault file put back whole from an older copy cannot be told from the file alone: the
// generation this machine remembers tells it. Every command refuses it, naming both
// generations, and writes nothing; --accept-older goes on, and what is remembered then follows
// the file. A first run where a vault was is refused the same way.
TEST_F(ToolTest, AnOlderCopyAndAFirstRunWhereAVaultWasAreRefusedUnlessAccepted)
{
    TempIni ini(classicFile(Tricky));
    ASSERT_EQ(tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nv\nv\n").status, 0);
    const QByteArray older = ini.bytes(); // generation 1
    QTemporaryFile json;
    ASSERT_TRUE(json.open());
    json.write(R"([{"title": "t", "body": "b"}])");
    json.close();
    ASSERT_EQ(tool(ini, {"import", json.fileName()}, "v\n").status, 0); // generation 2
    ini.write(older);

    for (const QStringList& args :
        {QStringList{"check"}, QStringList{"export"}, QStringList{"import", json.fileName()}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ToolRun r = tool(ini, args, "v\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains(QStringLiteral("ファイルの世代 1、覚えている世代 2"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("--accept-older"))) << err.toStdString();
        EXPECT_EQ(ini.bytes(), older);
    }
    EXPECT_EQ(tool(ini, {"--accept-older", "check"}, "v\n").status, 0);
    const ToolRun again = tool(ini, {"check"}, "v\n");
    EXPECT_EQ(again.status, 0) << "the remembered generation follows the file: " << again.err.toStdString();

    // Its record taken away with the rest, the path is no place for a first run.
    for (const QByteArray& emptied : {QByteArray(), QByteArray("[Location]\r\nLeft=10\r\nTop=20\r\n")}) {
        ini.write(emptied);
        const ToolRun r = tool(ini, {"import", json.fileName()}, "new\nnew\n");
        EXPECT_EQ(r.status, 1);
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains(QStringLiteral("強い形式のファイル（世代 1）"))) << err.toStdString();
        EXPECT_EQ(ini.bytes(), emptied);
    }
    EXPECT_EQ(tool(ini, {"--accept-older", "import", json.fileName()}, "new\nnew\n").status, 0);
    EXPECT_EQ(tool(ini, {"check"}, "new\n").status, 0);
}

TEST_F(ToolTest, RefusesWhileTheProgramHoldsTheFile)
{
    TempIni ini(classicFile(Tricky));
    // The lock is held by this test process while the tool runs as another one. The password given
    // below is right, so only the lock can be the reason for the refusal.
    ASSERT_EQ(platform::lockSettingsFile(ini.path()).status,
        platform::LockResult::Status::Taken); // as the running program does
    const ToolRun r = tool(ini, {"check"}, Password.toUtf8() + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("Memokura がこのファイルを使っています")))
        << r.err.toStdString();
}

// A settings folder or file through which another user could read the memos or swap the
// file: the tool refuses at once, naming it and the fix, and leaves the file as it was.
TEST_F(ToolTest, RefusesAPlaceThatOtherUsersCanWriteOrOwn)
{
    struct Case {
        const char* what;
        mode_t folderMode, fileMode;
        bool folderOfAnotherUser; // the tool runs as a second user
        bool namesFolder;
        const char* fix;
        bool viaLink; // the settings path is a link, in a safe folder, to the file in this one
        bool secondName = false; // a hard link beside it: a save would split the two names
    } cases[] = {
        {"folder writable by others", 0777, 0600, false, true, "chmod 700", false},
        {"folder writable by the group", 0770, 0600, false, true, "chmod 700", false},
        {"file writable by the group", 0700, 0660, false, false, "chmod 600", false},
        {"file writable by others", 0700, 0606, false, false, "chmod 600", false},
        {"folder of another user", 0755, 0644, true, true, "chmod 700", false},
        {"link into a folder writable by the group", 0770, 0600, false, true, "chmod 700", true},
        {"file with a second name", 0700, 0600, false, false, "ハードリンク", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList launcher;
        QTemporaryDir top;
        QString folder = top.path();
        if (c.folderOfAnotherUser) {
            if (geteuid() != 0 || !QFile::exists("/usr/bin/setpriv"))
                continue;
            // The tool as user 65533 in a folder of user 65534 it may still read.
            chmod(QFile::encodeName(top.path()).constData(), 0755);
            folder = top.path() + "/theirs";
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            launcher = {"/usr/bin/setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"};
        }
        if (c.viaLink) {
            folder = top.path() + "/real";
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_TRUE(QFile::link(folder + "/Memokura.ini", top.path() + "/Memokura.ini"));
        }
        const QString path = (c.viaLink ? top.path() : folder) + "/Memokura.ini";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(classicFile(Tricky));
        }
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), c.fileMode), 0);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        if (c.secondName)
            ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                          QFile::encodeName(folder + "/Copy.ini").constData()),
                0);
        const ToolRun r = toolOn(path, {"export"}, Password.toUtf8() + "\n", launcher);
        EXPECT_EQ(r.status, 1);
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains(c.namesFolder ? folder + u' ' : path)) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.fix))) << err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << "memos were exported from an unsafe place";
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        chmod(QFile::encodeName(folder).constData(), 0700);
    }
}

// --output names a path that may lie in a shared folder: a link planted there is not
// followed, the settings file is never overwritten with plain text (by its name or another),
// and only a regular file of the user's is replaced, by a file readable by the user alone.
TEST_F(ToolTest, ExportOutputIsNeverALinkTheSettingsFileOrAnotherUsersFile)
{
    struct Case {
        const char* what;
        // Makes what lies at out; ini is the settings file, victim a file of the user's.
        std::function<bool(const QString& out, const QString& ini, const QString& victim)> make;
        const char* says; // in the refusal; nullptr: the export is written
    };
    const QByteArray victimText = "not to be overwritten\n";
    const Case cases[] = {
        {"link to a file of the user's",
            [](const QString& out, const QString&, const QString& victim) {
                return QFile::link(victim, out);
            },
            "シンボリックリンク"},
        {"link to the settings file",
            [](const QString& out, const QString& ini, const QString&) { return QFile::link(ini, out); },
            "設定ファイルそのもの"},
        {"the settings file by its own name",
            [](const QString&, const QString&, const QString&) { return true; }, "設定ファイルそのもの"},
        {"a hard link to the settings file",
            [](const QString& out, const QString& ini, const QString&) {
                return ::link(QFile::encodeName(ini).constData(), QFile::encodeName(out).constData()) == 0;
            },
            "ハードリンク"}, // a settings file of two names is refused before anything is read
        {"a folder", [](const QString& out, const QString&, const QString&) { return QDir().mkdir(out); },
            "普通のファイルではない"},
        {"another user's file",
            [](const QString& out, const QString&, const QString&) {
                QFile f(out);
                return f.open(QIODevice::WriteOnly) && f.write("theirs") == 6
                    && ::chown(QFile::encodeName(out).constData(), 65534, 65534) == 0;
            },
            "別のユーザーのファイル"},
        {"an old export of the user's, readable by all",
            [](const QString& out, const QString&, const QString&) {
                QFile f(out);
                return f.open(QIODevice::WriteOnly) && f.write("old") == 3
                    && f.setPermissions(
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
            },
            nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (QByteArray(c.what) == "another user's file" && geteuid() != 0)
            continue;
        TempIni ini(classicFile(Tricky));
        const QByteArray settings = ini.bytes();
        const QString victim = ini.dir() + "/victim.txt";
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(victimText);
        }
        const bool own = QByteArray(c.what) == "the settings file by its own name";
        const QString out = own ? ini.path() : ini.dir() + "/export.json";
        ASSERT_TRUE(c.make(out, ini.path(), victim));
        QFileInfo before(out);
        const ToolRun r = tool(ini, {"export", "--output", out}, Password.toUtf8() + "\n");
        const QString err = QString::fromUtf8(r.err);
        EXPECT_EQ(ini.bytes(), settings) << "the settings file was overwritten";
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::ReadOnly));
        EXPECT_EQ(v.readAll(), victimText) << "written through a link";
        if (c.says) {
            EXPECT_EQ(r.status, 1) << err.toStdString();
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
            const QFileInfo after(out);
            EXPECT_EQ(after.isSymLink(), before.isSymLink());
            EXPECT_EQ(after.isDir(), before.isDir());
            if (before.isFile() && !before.isSymLink() && !own)
                EXPECT_EQ(after.size(), before.size());
        } else {
            ASSERT_EQ(r.status, 0) << err.toStdString();
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().startsWith("[")) << "not the export";
            EXPECT_EQ(QFileInfo(out).permissions(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                    | QFileDevice::WriteUser);
        }
        EXPECT_TRUE(QDir(ini.dir()).entryList({".export.json.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A file past the size that is read (sparse here, so it takes no disk): an import of it is
// refused before anything is parsed, and a settings file of that size is called too large,
// not one without a password record.
TEST_F(ToolTest, FilesPastTheReadLimitAreRefusedAsTooLarge)
{
    // Writes a valid beginning and then stretches the file to 2^30 + 1 bytes, one past the limit
    // of 1 GiB. On a file system with sparse files the stretch takes no space.
    const auto sparse = [](const QString& path, const QByteArray& start) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(start) == start.size()
            && f.resize((qint64(1) << 30) + 1);
    };
    TempIni ini(classicFile(Tricky));
    const QByteArray settings = ini.bytes();
    const QString huge = ini.dir() + "/huge.json";
    ASSERT_TRUE(sparse(huge, "[{\"title\": \"x\", \"body\": \"y\"}]"));
    const ToolRun in = tool(ini, {"import", huge}, Password.toUtf8() + "\n");
    EXPECT_EQ(in.status, 1);
    EXPECT_TRUE(QString::fromUtf8(in.err).contains(QStringLiteral("大きすぎます（上限 1 GiB）")))
        << in.err.toStdString();
    EXPECT_EQ(ini.bytes(), settings);

    TempIni large;
    // The file starts with a complete settings file, record included, and the right password is
    // supplied. A message that the record is missing would therefore be untrue.
    ASSERT_TRUE(sparse(large.path(), settings));
    for (const char* command : {"check", "export"}) {
        const ToolRun r = tool(large, {command}, Password.toUtf8() + "\n");
        const QString err = QString::fromUtf8(r.err);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_TRUE(err.contains(QStringLiteral("1 GiB"))) << command << ": " << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("パスワードの記録がありません")))
            << command << ": " << err.toStdString();
    }
}

TEST_F(ToolTest, WrongUsageExitsWithTwoAndHelpListsTheCommands)
{
    TempIni ini(classicFile(Tricky));
    // No password is supplied to any of these, so the arguments have to be judged before one is
    // asked for. Otherwise a command would end with status 1 for want of input.
    const QStringList wrong[] = {
        {},
        {"frobnicate"},
        {"export", "--format", "xml"},
        {"export", "--output"},
        {"import"},
        {"vault"},
        {"vault", "sideways"},
        {"check", "extra"},
        {"--bogus", "check"},
    };
    for (const QStringList& args : wrong)
        EXPECT_EQ(tool(ini, args).status, 2) << args.join(' ').toStdString();

    const ToolRun help = tool(ini, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"export", "import", "check", "vault on", "vault off", "--password-stdin"})
        EXPECT_TRUE(help.out.contains(command)) << command;
    // The import has no file argument here, which alone would be wrong usage with status 2. Asking
    // for help takes precedence.
    EXPECT_EQ(tool(ini, {"import", "--help"}).status, 0);
}

// Each command's help is its own: its options and operands, none of another command's, and
// it is shown without touching the file, whatever else is on the line.
TEST_F(ToolTest, EachCommandsHelpNamesItsOwnOptionsAndNoOthers)
{
    TempIni ini(classicFile(Tricky));
    const QByteArray before = ini.bytes();
    const struct {
        QStringList args;
        std::vector<const char*> names, notNames;
    } cases[] = {
        {{"export", "--help"}, {"--format", "--output"}, {"--kdf-cost", "--base", "auto-lock"}},
        {{"import", "--help"}, {"--format", "FILE"}, {"--output", "--kdf-cost", "--base", "auto-lock"}},
        {{"check", "-h"}, {}, {"--format", "--output", "--kdf-cost", "--base", "auto-lock"}},
        {{"vault", "on", "--help"}, {"--kdf-cost", "on|off"},
            {"--format", "--output", "--base", "auto-lock"}},
        {{"merge", "--help"}, {"--base", "--dry-run", "OTHER"},
            {"--format", "--output", "--kdf-cost", "auto-lock"}},
        {{"config", "--help"}, {"auto-lock", "clipboard-clear", "0〜1440"},
            {"--format", "--output", "--kdf-cost", "--base"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = tool(ini, c.args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.args[0].toUtf8())) << r.out.toStdString();
        for (const char* name : c.names)
            EXPECT_TRUE(r.out.contains(name)) << name << " missing from: " << r.out.toStdString();
        for (const char* name : c.notNames)
            EXPECT_FALSE(r.out.contains(name)) << name << " is another command's: " << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    EXPECT_EQ(ini.bytes(), before);
}

} // namespace

namespace {

TEST_F(ToolTest, ConfigSetsAndListsTheSettingsWithoutAPassword)
{
    TempIni ini(classicFile(Tricky));
    ToolRun r = tool(ini, {"config"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The file has no options yet, so both settings show as 0. They go to standard output one per
    // line, as name and number, the form the comparisons below rely on.
    EXPECT_EQ(r.out, "auto-lock 0\nclipboard-clear 0\n");

    EXPECT_EQ(tool(ini, {"config", "auto-lock", "5"}).status, 0);
    EXPECT_EQ(tool(ini, {"config", "clipboard-clear", "3600"}).status, 0);
    EXPECT_EQ(tool(ini, {"config"}).out, "auto-lock 5\nclipboard-clear 3600\n");
    EXPECT_EQ(tool(ini, {"config", "clipboard-clear", "0"}).status, 0);
    EXPECT_EQ(tool(ini, {"config"}).out, "auto-lock 5\nclipboard-clear 0\n");
    EXPECT_EQ(memosOf(ini, Password), Tricky);

    // The settings stay through both conversions of the format.
    ASSERT_EQ(tool(ini, {"vault", "on", "--kdf-cost", "minimum"}, Password.toUtf8() + "\nv\nv\n").status, 0);
    EXPECT_EQ(tool(ini, {"config"}).out, "auto-lock 5\nclipboard-clear 0\n");
    ASSERT_EQ(tool(ini, {"vault", "off"}, "v\n").status, 0);
    EXPECT_EQ(tool(ini, {"config"}).out, "auto-lock 5\nclipboard-clear 0\n");
    EXPECT_EQ(memosOf(ini, QStringLiteral("v")), Tricky);

    // A value edited in by hand that the program ignores is shown as off, and said so.
    setIniPath(ini.path());
    // auto-lock stood at 5 until now, so the 0 expected below shows that "5min" is rejected as a
    // whole and not read up to its first letter.
    ASSERT_TRUE(
        WriteIni(QStringLiteral("Options"), QStringLiteral("AutoLockMinutes"), QStringLiteral("5min")));
    r = tool(ini, {"config"});
    EXPECT_EQ(r.out, "auto-lock 0\nclipboard-clear 0\n");
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("5min"))) << r.err.toStdString();
}

TEST_F(ToolTest, ConfigRefusesValuesOutOfRangeAndWritesNothing)
{
    TempIni ini(classicFile(Tricky));
    const QByteArray before = ini.bytes();
    // The values 1441 and 3601 lie one past the top of their ranges. The others are a missing
    // value, a negative one, a fraction, a word, an empty string, one argument too many and a
    // setting that does not exist. All count as wrong usage, so the status is 2 and not 1.
    const QStringList wrong[] = {
        {"config", "auto-lock"},
        {"config", "auto-lock", "1441"},
        {"config", "auto-lock", "-1"},
        {"config", "auto-lock", "2.5"},
        {"config", "auto-lock", "five"},
        {"config", "auto-lock", ""},
        {"config", "clipboard-clear", "3601"},
        {"config", "clipboard-clear", "10", "20"},
        {"config", "screen-lock", "1"},
    };
    for (const QStringList& args : wrong) {
        const ToolRun r = tool(ini, args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_EQ(ini.bytes(), before) << args.join(' ').toStdString();
    }
    const ToolRun help = tool(ini, {"--help"});
    // The help must state the same limits that the refusals above enforce, so a changed range has
    // to be changed in both places.
    for (const char* text :
        {"config auto-lock MINUTES", "config clipboard-clear SECONDS", "0〜1440", "0〜3600"})
        EXPECT_TRUE(help.out.contains(text)) << text;
}

TEST_F(ToolTest, ConfigChangeIsRefusedWhileTheProgramHoldsTheFile)
{
    TempIni ini(classicFile(Tricky));
    // Held to the end of the test by this process, so all three kinds of call below meet the lock:
    // a change is refused with 1, a bad value still gives 2 because the arguments are judged
    // first, and the plain listing goes through.
    ASSERT_EQ(platform::lockSettingsFile(ini.path()).status, platform::LockResult::Status::Taken);
    const QByteArray before = ini.bytes();
    const ToolRun set = tool(ini, {"config", "auto-lock", "5"});
    EXPECT_EQ(set.status, 1);
    EXPECT_TRUE(QString::fromUtf8(set.err).contains(QStringLiteral("Memokura がこのファイルを使っています")))
        << set.err.toStdString();
    EXPECT_EQ(ini.bytes(), before);
    // Wrong usage is still wrong usage, and the listing reads beside the program.
    EXPECT_EQ(tool(ini, {"config", "auto-lock", "x"}).status, 2);
    EXPECT_EQ(tool(ini, {"config"}).out, "auto-lock 0\nclipboard-clear 0\n");
}

} // namespace
