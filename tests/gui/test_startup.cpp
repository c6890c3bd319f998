/*
 * Runs the password gate against a temporary settings file and checks its result, the boxes shown,
 * MemoKey and the bytes left in the file. The gate blocks in a modal prompt, so a test arranges
 * its answer first and calls passwordGate() afterwards. Separate tests cover entries the prompt
 * refuses, a file that cannot be written, the look of the prompt and the arithmetic that centres a
 * window.
 */
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include <sys/stat.h>

#include "crypt/modcrypt.h"
#include "dialogs/runstate.h"
#include "guitest.h"
#include "memofile.h"
#include "platform/forms/forms.h"
#include "startup/form3.h"
#include "startup/startup.h"
#include "store/settings.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::store;

namespace {

// What the prompt showed once it had refused an entry.
struct Refusal {
    // False until the prompt has been seen open after the refusal, so a callback that never ran
    // fails the test.
    bool stillOpen = false;
    QString kept; // the text its box held
};

// Types entry into the prompt and presses Enter; notes what the prompt then shows, and hands
// its box to then, which cancels or types another entry.
void enterRefused(const QString& entry, Refusal& seen, std::function<void(QLineEdit*)> then)
{
    whenModal([entry, &seen, then](QWidget* modal) {
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
        ASSERT_NE(box, nullptr);
        typeText(box, entry);
        pressKey(box, Qt::Key_Return);
        QApplication::processEvents();
        // Noted before then runs, because then may close the prompt or replace its text.
        seen.stillOpen = QApplication::activeModalWidget() == modal;
        seen.kept = box->text();
        then(box);
    });
}

// One start of the program: what is stored, what is typed and what must follow. When record is
// set, file is not looked at.
struct GateCase {
    const char* name;
    const char* file; // null: no settings file
    const char* record; // stored password, when file holds none of its own
    const char* typed; // null: Esc
    bool passes;
    const char* message; // the box shown, or null
    const char* memoKey; // MemoKey after a pass
    bool writesRecord; // first run that stores the typed password
};

// Lets GoogleTest print the case by name instead of as a dump of its bytes. It is found through
// the type's namespace, so it must stay beside GateCase.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class PasswordGateTest : public GuiTest, public ::testing::WithParamInterface<GateCase> { };

TEST_P(PasswordGateTest, TakesThePathOfItsRecord)
{
    const GateCase& c = GetParam();
    TempIni ini;
    if (c.record)
        ini.write(memofile::recordOf(QString::fromUtf8(c.record)));
    else if (c.file)
        ini.write(c.file);
    // Taken after the file is set up, so that any later write by the gate shows as a difference.
    const QByteArray before = ini.bytes();

    // A global that an earlier test may have filled; a value left over could pass for the gate's
    // own.
    MemoKey.clear();
    // A null string stands for Esc, which is not the same as typing nothing and pressing Enter.
    answerPrompt(c.typed ? QString::fromUtf8(c.typed) : QString());
    const bool passed = passwordGate();

    EXPECT_EQ(passed, c.passes);
    EXPECT_EQ(ends, c.passes ? 0 : 1);
    if (c.message) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(boxes[0].icon, forms::Icon::None);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    if (c.passes)
        EXPECT_EQ(MemoKey, QString::fromUtf8(c.memoKey));

    if (c.writesRecord) {
        EXPECT_EQ(DecryptText(ReadIni("Memokura", "Key"), RecordKey), QString::fromUtf8(c.memoKey));
        // A file that was there need only still begin with its section; a new one must have the
        // record as the first line of that section.
        EXPECT_TRUE(ini.bytes().startsWith(c.file ? "[Memokura]" : "[Memokura]\r\nKey="));
        // Four characters are stored for each character of these ASCII passwords: "abc" takes 12
        // and "pw x" takes 16.
        EXPECT_EQ(ReadIni("Memokura", "Key").size(), 4 * QString::fromUtf8(c.memoKey).size());
    } else {
        // Without a record to write, the gate must neither create a file nor change one.
        EXPECT_EQ(ini.exists(), !before.isEmpty() || c.file != nullptr);
        EXPECT_EQ(ini.bytes(), before);
    }
}

// Spaces at the ends are ignored when comparing, but inner ones count: a stored " abc " accepts
// "abc" and refuses "ab c". After a pass MemoKey is the stored text with its spaces, not the typed
// one, while a first run stores the trimmed entry, "  pw x  " becoming "pw x". Letter case and
// character width must match.
INSTANTIATE_TEST_SUITE_P(Paths, PasswordGateTest,
    ::testing::Values(
        GateCase{"NoFileStoresTypedPassword", nullptr, nullptr, "abc", true, nullptr, "abc", true},
        GateCase{"NoFileCancelledWritesNothing", nullptr, nullptr, nullptr, false, nullptr, "", false},
        GateCase{
            "BlankRecordIsFirstRun", "[Memokura]\r\nKey=\r\n", nullptr, "new", true, nullptr, "new", true},
        GateCase{"SpacesOnlyRecordIsFirstRun", "[Memokura]\r\nKey=    \r\n", nullptr, "new", true, nullptr,
            "new", true},
        GateCase{"FirstRunTrimsSpaces", nullptr, nullptr, "  pw x  ", true, nullptr, "pw x", true},
        GateCase{"RightPasswordWritesNothing", nullptr, "secret", "secret", true, nullptr, "secret", false},
        GateCase{
            "SurroundingSpacesStillMatch", nullptr, "secret", "  secret ", true, nullptr, "secret", false},
        GateCase{"WrongPasswordEnds", nullptr, "secret", "secreT", false,
            "パスワードが間違っていたので終了します", "", false},
        GateCase{"CaseDiffersIsWrong", nullptr, "secret", "SECRET", false,
            "パスワードが間違っていたので終了します", "", false},
        GateCase{"FullWidthIsNotHalfWidth", nullptr, "ﾊﾟｽ", "パス", false,
            "パスワードが間違っていたので終了します", "", false},
        GateCase{"JapanesePasswordMatches", nullptr, "金庫ﾒﾓ", "金庫ﾒﾓ", true, nullptr, "金庫ﾒﾓ", false},
        GateCase{"CancelledWithRecordEnds", nullptr, "secret", nullptr, false, nullptr, "", false},
        // A record written elsewhere with spaces at its ends: typed without them, kept with them.
        GateCase{"StoredSpacesAtTheEndsTypedWithout", nullptr, " abc ", "abc", true, nullptr, " abc ", false},
        GateCase{"StoredSpacesAtTheEndsTypedWith", nullptr, " abc ", " abc ", true, nullptr, " abc ", false},
        GateCase{"StoredLeadingSpaceTypedWithout", nullptr, "  abc", "abc", true, nullptr, "  abc", false},
        GateCase{"StoredSpacesStillRefuseOthers", nullptr, " abc ", "ab c", false,
            "パスワードが間違っていたので終了します", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The start-up: prompt and gate.
class StartUpTest : public GuiTest { };

TEST_F(StartUpTest, FirstRunCreatesOwnerOnlyFileWithOnlyTheRecord)
{
    TempIni ini;
    answerPrompt(QStringLiteral("abc"));
    ASSERT_TRUE(passwordGate());
    const QByteArray bytes = ini.bytes();
    EXPECT_TRUE(bytes.startsWith("[Memokura]\r\nKey="));
    // Two line ends, the section's and the record's, so nothing else was written.
    EXPECT_EQ(bytes.count('\n'), 2);
    struct stat st { };
    ASSERT_EQ(::stat(ini.path().toLocal8Bit().constData(), &st), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StartUpTest, PromptRefusesBlankAndStaysOpenWithItsText)
{
    TempIni ini;
    Refusal seen;
    // Enter on the blank entry is refused without ending the run; the single end counted below
    // comes from Esc.
    enterRefused(QStringLiteral("   "), seen, [](QLineEdit* box) { pressKey(box, Qt::Key_Escape); });
    EXPECT_FALSE(passwordGate());
    EXPECT_TRUE(seen.stillOpen);
    EXPECT_EQ(seen.kept, QStringLiteral("   "));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("パスワードを入力して下さい"));
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(ini.exists());
}

TEST_F(StartUpTest, FirstRunRefusesCharactersOutsideTheCodePage)
{
    TempIni ini;
    Refusal seen;
    // The refused text is still in the box, so it is cleared before the second entry; otherwise
    // the new characters would join the old.
    enterRefused(QStringLiteral("pw😀x"), seen, [](QLineEdit* box) {
        box->clear();
        typeText(box, QStringLiteral("pwx"));
        pressKey(box, Qt::Key_Return);
    });
    ASSERT_TRUE(passwordGate());
    EXPECT_TRUE(seen.stillOpen);
    EXPECT_EQ(seen.kept, QStringLiteral("pw😀x"));
    ASSERT_EQ(boxes.size(), 1u);
    // The emoji takes two UTF-16 units, and the message must show it as one whole character.
    EXPECT_EQ(boxes[0].text, QStringLiteral("使用できない文字が含まれています：😀"));
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    EXPECT_EQ(MemoKey, QStringLiteral("pwx"));
}

TEST_F(StartUpTest, RecordThatCannotBeWrittenIsReportedAndTheRunGoesOn)
{
    TempIni ini;
    // Set after TempIni has set up its own path, pointing into a folder that does not exist, so
    // the write fails.
    setIniPath(ini.dir() + "/missing-folder/Memokura.ini");
    answerPrompt(QStringLiteral("abc"));
    EXPECT_TRUE(passwordGate());
    EXPECT_EQ(MemoKey, QStringLiteral("abc"));
    ASSERT_EQ(boxes.size(), 1u);
    // Only the start is compared; the text may go on after the path.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("設定ファイルに書き込めませんでした。\n") + ini.dir()
        + "/missing-folder/Memokura.ini"));
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
}

TEST_F(StartUpTest, PromptLooksAsDesigned)
{
    Form3 prompt;
    EXPECT_EQ(
        prompt.windowTitle(), QStringLiteral("Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ"));
    EXPECT_EQ(prompt.size(), QSize(397, 17));
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(prompt.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(prompt.Text1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt.Text1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
}

// The expected value is half the difference of screen and size, as a whole number.
struct CentreCase {
    double screen, size;
    int expected;
};

TEST(CentringTest, RoundsHalfToEvenThenDropsTheRemainder)
{
    // The difference is rounded first and halved second. 19200 - 5955 = 13245 gives 6622, the odd
    // half dropped. 101.5 becomes 102 and gives 51, where cutting it to 101 would give 50. -7
    // gives -3, where rounding down would give -4.
    const CentreCase cases[] = {
        {19200, 6000, 6600}, {19200, 5955, 6622}, // 13245 div 2
        {100.5, 0, 50}, // 100.5 rounds to 100
        {101.5, 0, 51}, // 101.5 rounds to 102
        {7, 0, 3}, {0, 7, -3}, // wider than the screen: truncates toward zero
    };
    for (const CentreCase& c : cases)
        EXPECT_EQ(forms::centred(c.screen, c.size), c.expected) << c.screen << " " << c.size;
}

} // namespace
