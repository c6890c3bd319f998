// Only a missing file, section or key makes a first run. A settings file that is there but
// cannot be read ends the start with a message and is never written; a record that appears
// while the first-run prompt is open is kept; the typed password is gone once the gate passes.
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "dialogs/runstate.h"
#include "firstrunfiles.h"
#include "folderentries.h"
#include "guitest.h"
#include "memofile.h"
#include "platform/core/readfile.h"
#include "rowname.h"
#include "startup/form3.h"
#include "startup/startup.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;
using memofile::listOf;

namespace {

// The smallest settings file that counts as having a password record: one section and one Key
// line, which holds the password encrypted under RecordKey. withoutRecord cuts from "Key=" up to
// the line end, so the CRLF has to stay.
QByteArray recordFile(const QString& password)
{
    return "[Memokura]\r\nKey=" + EncryptText(password, RecordKey).toLatin1() + "\r\n";
}

// The start-up gate over a file of the test's own. Where it must end the start before any
// prompt, it refuses, ends the program once, and says why in one stop box, its message
// followed by the file's path.
class GateTest : public GuiTest {
protected:
    struct Gate {
        bool passed;
        int prompts;
    };
    // The gate of a start with no password yet, "typed" entered at any prompt it shows.
    static Gate runGate()
    {
        MemoKey.clear();
        PromptAnswer watch(QStringLiteral("typed")); // so that a wrong path cannot hang the test
        const bool passed = passwordGate();
        return {passed, watch.prompts};
    }

    void expectGateEndsBeforeThePrompt(const QString& message, const QString& path)
    {
        const Gate gate = runGate();
        EXPECT_FALSE(gate.passed);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(gate.prompts, 0) << "taken for a first run";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(message + path)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    }
};

struct Unreadable {
    const char* name;
    void (*make)(const TempIni& ini);
};

// Each kind leaves something at the settings path that is not a missing file. The folder, the FIFO
// and the link are no regular files; the last is a regular file with a good record whose reading
// fails.
const Unreadable unreadable[] = {
    {"Folder", [](const TempIni& ini) { QDir().mkdir(ini.path()); }},
    {"Fifo", [](const TempIni& ini) { mkfifo(QFile::encodeName(ini.path()).constData(), 0600); }},
    {"LinkToNothing",
        [](const TempIni& ini) {
            // The link itself exists while its target does not, so a check that follows links
            // would report the file as missing and take this for a first run.
            symlink("unmounted/Memokura.ini", QFile::encodeName(ini.path()).constData());
        }},
    {"IoError",
        [](const TempIni& ini) {
            ini.write(recordFile("secret"));
            // Only the Read step fails with EIO; the other steps get 0, which lets them go ahead.
            setReadFaultHook([](ReadStep s) { return s == ReadStep::Read ? EIO : 0; });
        }},
};

class UnreadableSettings : public GateTest, public testing::WithParamInterface<Unreadable> {
protected:
    void TearDown() override
    {
        // Repeated here because a failed ASSERT leaves the test body early, and the hook would
        // then still fail the reads of later tests.
        setReadFaultHook(nullptr);
        GuiTest::TearDown();
    }
};

TEST_P(UnreadableSettings, EndTheStartWithAMessageAndWriteNothing)
{
    TempIni ini;
    GetParam().make(ini);
    struct stat before { };
    ASSERT_EQ(lstat(QFile::encodeName(ini.path()).constData(), &before), 0);
    const QStringList entries = folderEntries(ini.dir());

    ASSERT_NO_FATAL_FAILURE(
        expectGateEndsBeforeThePrompt(QStringLiteral("設定ファイルを読み込めませんでした。\n"), ini.path()));
    setReadFaultHook(nullptr);
    struct stat after { };
    ASSERT_EQ(lstat(QFile::encodeName(ini.path()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(folderEntries(ini.dir()), entries);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableSettings, testing::ValuesIn(unreadable),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose record is gone from its memos, or asks for an absurd cost, ends the start
// before the prompt: no password could open it, nor may one typed become its record.
struct RecordFault {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // True converts the file with enableVault before it is doctored; false leaves the classic
    // record.
    bool vault;
    QByteArray (*doctor)(QByteArray file);
    const char* message;
};

// Removes the whole line, its CRLF included. In "[Memokura]\r\nKey=..." the line starts at 12, and
// the length runs from there to two bytes past the next CRLF. Both marks must be present in the
// file.
QByteArray withoutRecord(QByteArray file)
{
    const qsizetype at = file.indexOf("Key=");
    return file.remove(at, file.indexOf("\r\n", at) + 2 - at);
}

// The cost cases replace exact text that a vault made with minimumLimits() has to contain.
// 4294967296 is one more than an unsigned 32-bit number can hold, while 4096 is half of the 8192
// it replaces.
const RecordFault recordFaults[] = {
    {"VaultRecordRemoved", true, withoutRecord, "パスワードの記録がないので終了します。\n"},
    {"ClassicRecordRemoved", false, withoutRecord, "パスワードの記録がないので終了します。\n"},
    {"VaultCostAbsurd", true,
        [](QByteArray file) { return file.replace("argon2id13:1:8192:", "argon2id13:32:4294967296:"); },
        "パスワードの記録が壊れているので終了します。\n"},
    {"VaultCostBelowTheLeast", true,
        [](QByteArray file) { return file.replace("argon2id13:1:8192:", "argon2id13:1:4096:"); },
        "パスワードの記録が壊れているので終了します。\n"},
};

class RecordFaultTest : public GateTest, public testing::WithParamInterface<RecordFault> {
protected:
    void TearDown() override
    {
        closeStore();
        GuiTest::TearDown();
    }
};

TEST_P(RecordFaultTest, EndsTheStartBeforeThePromptWithItsOwnMessageAndWritesNothing)
{
    TempIni ini(recordFile("pw") + listOf({{"銀行", "口座 1"}, {"鍵", ""}}, QStringLiteral("pw")));
    if (GetParam().vault)
        ASSERT_TRUE(enableVault(QStringLiteral("pw"), QStringLiteral("強い pw"), vault::minimumLimits()));
    closeStore();
    const QByteArray doctored = GetParam().doctor(ini.bytes());
    ASSERT_NE(doctored, ini.bytes());
    ini.write(doctored);

    const quint64 derivedBefore = vault::derivations();
    ASSERT_NO_FATAL_FAILURE(expectGateEndsBeforeThePrompt(QString::fromUtf8(GetParam().message), ini.path()));
    EXPECT_EQ(vault::derivations(), derivedBefore) << "refused before any key was derived";
    EXPECT_EQ(ini.bytes(), doctored);
    EXPECT_TRUE(MemoKey.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordFaultTest, testing::ValuesIn(recordFaults),
    [](const auto& info) { return std::string(info.param.name); });

class FirstRunFileTest : public GateTest, public testing::WithParamInterface<firstrunfiles::FirstRunFile> { };

// A first run prompts and writes the record; any other file without one ends the start
// before the prompt, as a missing record, and stays as it was.
TEST_P(FirstRunFileTest, OnlyAFileOfNothingButThePositionAndSettingsIsAFirstRun)
{
    const firstrunfiles::FirstRunFile& c = GetParam();
    TempIni ini;
    if (c.file)
        ini.write(c.file);
    if (c.firstRun) {
        const Gate gate = runGate();
        EXPECT_TRUE(gate.passed);
        EXPECT_EQ(gate.prompts, 1);
        EXPECT_EQ(DecryptText(ReadIni(QStringLiteral("Memokura"), QStringLiteral("Key")), RecordKey),
            QStringLiteral("typed"));
        return;
    }
    ASSERT_NO_FATAL_FAILURE(expectGateEndsBeforeThePrompt(
        QStringLiteral("パスワードの記録がないので終了します。\n"), ini.path()));
    EXPECT_EQ(ini.bytes(), QByteArray(c.file));
    EXPECT_TRUE(MemoKey.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, FirstRunFileTest, testing::ValuesIn(firstrunfiles::firstRunFiles),
    [](const auto& info) { return rowName(info.param.what); });

// A volume mounted or a sync finished while the first-run prompt was open: its record stays.
class FirstRunTest : public GuiTest { };

TEST_F(FirstRunTest, RecordThatAppearsWhileThePromptIsOpenIsKept)
{
    // No content is given, so the gate finds no settings file and opens the first-run prompt.
    TempIni ini;
    const QByteArray theirs = recordFile("theirs");
    whenModal([&](QWidget* modal) {
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
        ASSERT_NE(box, nullptr);
        // Written after the gate has decided on a first run but before Enter confirms the new
        // password, which is the moment when storing "mine" would overwrite the other record.
        ini.write(theirs);
        typeText(box, QStringLiteral("mine"));
        pressKey(box, Qt::Key_Return);
    });
    EXPECT_FALSE(passwordGate());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(ini.bytes(), theirs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("パスワードを保存できませんでした。")));
    EXPECT_TRUE(MemoKey.isEmpty());
}

// The typed password has no use after the gate; it does not stay in InputKey for the run.
TEST_F(FirstRunTest, InputKeyIsEmptyOnceTheGatePasses)
{
    for (const bool firstRun : {true, false}) {
        SCOPED_TRACE(firstRun ? "first run" : "record present");
        TempIni ini;
        if (!firstRun)
            ini.write(recordFile("secret"));
        answerPrompt(QStringLiteral("secret"));
        ASSERT_TRUE(passwordGate());
        EXPECT_EQ(MemoKey, QStringLiteral("secret"));
        EXPECT_TRUE(InputKey.isEmpty());
    }
}

} // namespace
