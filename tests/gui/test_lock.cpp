// The lock of a file with auto-lock set: what locks it, what shows while it is locked, and
// the password prompt that opens it again.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "crypt/vault.h"
#include "dialogs/frmedit.h"
#include "dialogs/textbox.h"
#include "mainwin/commands.h"
#include "mainwin/frmmenu.h"
#include "mainwin/lock.h"
#include "memofixture.h"
#include "startup/startup.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/wholefile.h"

using namespace memokura;

namespace {

// The order matters: tests pick memos by index, so 0 is Bank, 1 is Mail with the body "abcd" and 2
// is Shop.
const std::vector<Memo> ThreeMemos = {{"Bank", "1234"}, {"Mail", "abcd"}, {"Shop", "list"}};
// 300000 milliseconds, the counterpart of AutoLockMinutes=5 in the settings most tests use.
constexpr qint64 FiveMinutes = 5 * 60 * 1000;

// The main window over a file of the password "pw", with the settings given, armed as the
// start-up arms it; the display's idle time is the fixture's own.
class LockTest : public MemoTest {
protected:
    void SetUp() override
    {
        MemoTest::SetUp();
        // Reads the member at every call, so a test moves the clock by assigning idle, without
        // waiting.
        setIdleSource([this] { return std::optional<qint64>(idle); });
    }
    void TearDown() override
    {
        // The source set in SetUp captures this fixture, so it is taken out before the fixture is
        // destroyed.
        setIdleSource({});
        startAutoLock(0);
        store::closeStore();
        MemoTest::TearDown();
    }
    // The options are appended after the memos and so must bring their own section header. They
    // reach the lock only through the file, which is why the file and its path come before
    // armLock(), and the key is set before the list is loaded.
    void start(const QByteArray& options, const std::vector<Memo>& memos = ThreeMemos)
    {
        ini.write(memofile::fileOf(memos, QStringLiteral("pw")) + options);
        store::setIniPath(ini.path());
        MemoKey = QStringLiteral("pw");
        LoadTitleList();
        armLock();
    }
    void enterOnList() { pressKey(main->Combo1, Qt::Key_Return); }
    QString placeholder() const { return main->Combo1->placeholderText(); }

    // In milliseconds. At 0 the display counts as just used.
    qint64 idle = 0;
};

TEST_F(LockTest, LocksOnceTheDisplayHasBeenIdleForTheSetTime)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    main->Combo1->setCurrentIndex(1);
    // The limit is inclusive: 299999 ms leaves the list open and 300000 ms locks it.
    idle = FiveMinutes - 1;
    checkIdle();
    EXPECT_FALSE(isLocked());
    EXPECT_EQ(listed(), (QStringList{"Bank", "Mail", "Shop"}));

    idle = FiveMinutes;
    checkIdle();
    ASSERT_TRUE(isLocked());
    EXPECT_EQ(main->Combo1->count(), 0) << "no title and no count while locked";
    EXPECT_EQ(main->Combo1->currentText(), QString());
    EXPECT_EQ(placeholder(), QStringLiteral("ロック中"));
    EXPECT_TRUE(MemoKey.isEmpty()) << "the key is wiped while locked";
    EXPECT_TRUE(main->isVisible()) << "the safe stays on the screen";
}

// The idle time is also looked at without a test's call, by the lock's own timer.
TEST_F(LockTest, LocksByItsOwnTimerWithoutAnyCall)
{
    // Set before start() so that the time is already over the limit when the lock is armed.
    // qWaitFor runs the event loop, which the lock's timer needs, and returns as soon as the lock
    // is on or after 5 seconds.
    idle = FiveMinutes + 1;
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    EXPECT_TRUE(QTest::qWaitFor([] { return isLocked(); }, 5000));
}

TEST_F(LockTest, TheScreenSaverLocksAtOnceOnlyWhereAutoLockIsSet)
{
    // A missing section, 0 and a value that is not a number all leave auto-lock off. The case that
    // locks comes last, so no case starts from a locked window.
    const struct {
        const char* options;
        bool locks;
    } cases[] = {
        {"", false},
        {"[Options]\r\nAutoLockMinutes=0\r\nClipboardClearSeconds=30\r\n", false},
        {"[Options]\r\nAutoLockMinutes=abc\r\n", false},
        {"[Options]\r\nAutoLockMinutes=1440\r\n", true},
    };
    for (const auto& c : cases) {
        start(c.options);
        screenSaverStarted();
        EXPECT_EQ(isLocked(), c.locks) << c.options;
        EXPECT_EQ(listed().size(), c.locks ? 0 : 3) << c.options;
        // 300000000 ms is 5000 minutes, well past even the 1440 of the last case, so a file that
        // stays open here has no limit at all.
        idle = FiveMinutes * 1000;
        checkIdle();
        EXPECT_EQ(isLocked(), c.locks) << "idle " << c.options;
        idle = 0;
    }
}

TEST_F(LockTest, TheRightPasswordRestoresTheListAndTheSelection)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    // A selection other than the first, so that a list merely reloaded to its start would not
    // pass.
    main->Combo1->setCurrentIndex(2);
    screenSaverStarted();
    ASSERT_TRUE(isLocked());

    // Queued first, because enterOnList() does not return until the prompt it opens has closed.
    answerPrompt(QStringLiteral("pw"));
    enterOnList();
    EXPECT_FALSE(isLocked());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(listed(), (QStringList{"Bank", "Mail", "Shop"}));
    EXPECT_EQ(main->Combo1->currentIndex(), 2);
    EXPECT_EQ(MemoKey, QStringLiteral("pw"));
    EXPECT_TRUE(placeholder().isEmpty());

    // Armed again: the next idle spell locks once more.
    idle = FiveMinutes;
    checkIdle();
    EXPECT_TRUE(isLocked());
}

// After an unlock the lock's own timer runs again: the next idle spell locks once more, with
// nobody looking at the idle time by hand. The test builds' seam makes the set time a second,
// and the idle time is the program's own count since the last input, the password typed.
TEST_F(LockTest, LocksAgainByItsOwnTimerAfterAnUnlock)
{
    setIdleSource({});
    qputenv("MEMOKURA_TEST_AUTOLOCK_SECONDS", "1");
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    qunsetenv("MEMOKURA_TEST_AUTOLOCK_SECONDS");
    // Generous guards against a hang, not measures of the delay.
    ASSERT_TRUE(QTest::qWaitFor([] { return isLocked(); }, 30000)) << "the first lock never came";
    answerPrompt(QStringLiteral("pw"));
    enterOnList();
    ASSERT_FALSE(isLocked());
    EXPECT_EQ(listed(), (QStringList{"Bank", "Mail", "Shop"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return isLocked(); }, 30000)) << "not locked again after the unlock";
    EXPECT_EQ(main->Combo1->count(), 0);
}

TEST_F(LockTest, AWrongPasswordOrEscKeepsItLockedAndRunning)
{
    const struct {
        const char* typed; // null: Esc
        const char* message;
    } cases[] = {
        {"PW", "パスワードが間違っています"},
        {"pw2", "パスワードが間違っています"},
        {nullptr, nullptr},
    };
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    const QByteArray file = ini.bytes();
    screenSaverStarted();
    for (const auto& c : cases) {
        // The boxes add up over the passes; without this the count of one below would fail from
        // the second case on.
        boxes.clear();
        answerPrompt(c.typed ? QString::fromUtf8(c.typed) : QString());
        enterOnList();
        EXPECT_TRUE(isLocked()) << (c.typed ? c.typed : "Esc");
        EXPECT_EQ(ends, 0) << "the program goes on";
        EXPECT_EQ(listed().size(), 0);
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    EXPECT_EQ(ini.bytes(), file);
    // A blank Enter is the prompt's own refusal, and the prompt stays for another try.
    boxes.clear();
    // Both tries run in the same prompt: the blank Enter adds one message and leaves it visible,
    // then the right password closes it.
    whenModal([](QWidget* modal) {
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
        pressKey(box, Qt::Key_Return);
        EXPECT_TRUE(modal->isVisible());
        typeText(box, QStringLiteral("pw"));
        pressKey(box, Qt::Key_Return);
    });
    enterOnList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("パスワードを入力して下さい"));
    EXPECT_FALSE(isLocked());
}

// Every road to a command meets the prompt and nothing else while locked.
TEST_F(LockTest, EveryCommandWhileLockedAsksForThePasswordFirst)
{
    // Keys on the list, the double-click and the menu actions reach the commands by different
    // ways, so each is tried by itself.
    const struct {
        const char* name;
        std::function<void(frmMain*)> act;
    } roads[] = {
        {"Enter", [](frmMain* m) { pressKey(m->Combo1, Qt::Key_Return); }},
        {"Backspace", [](frmMain* m) { pressKey(m->Combo1, Qt::Key_Backspace); }},
        {"Insert", [](frmMain* m) { pressKey(m->Combo1, Qt::Key_Insert); }},
        {"Delete", [](frmMain* m) { pressKey(m->Combo1, Qt::Key_Delete); }},
        {"double-click on the safe", [](frmMain* m) { QTest::mouseDClick(m, Qt::LeftButton, {}, body()); }},
        {"mDisp", [](frmMain*) { loadFrmMenu()->mDisp->trigger(); }},
        {"mAdd", [](frmMain*) { loadFrmMenu()->mAdd->trigger(); }},
        {"mDel", [](frmMain*) { loadFrmMenu()->mDel->trigger(); }},
        {"mPass", [](frmMain*) { loadFrmMenu()->mPass->trigger(); }},
        {"mver", [](frmMain*) { loadFrmMenu()->mver->trigger(); }},
    };
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    const QByteArray file = ini.bytes();
    screenSaverStarted();
    for (const auto& road : roads) {
        // Stays false when no modal opens, so a road that does nothing at all fails as well as one
        // that opens another window.
        bool onlyThePrompt = false;
        whenModal([&](QWidget* modal) {
            onlyThePrompt = modal->objectName() == QStringLiteral("Form3");
            // Esc leaves the window locked, which is the state the next road has to start from.
            pressKey(modal->findChild<QLineEdit*>(QStringLiteral("Text1")), Qt::Key_Escape);
        });
        road.act(main);
        settleWatchers();
        EXPECT_TRUE(onlyThePrompt) << road.name;
        EXPECT_TRUE(isLocked()) << road.name;
        EXPECT_EQ(loadedEditor(), nullptr) << road.name;
        EXPECT_TRUE(boxes.empty()) << road.name;
    }
    EXPECT_EQ(ini.bytes(), file);
}

TEST_F(LockTest, QuitWorksWhileLockedWithoutAPassword)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    screenSaverStarted();
    // Any modal that shows meanwhile is seen, and closed, from inside its own loop.
    bool prompted = false;
    // A repeating timer, as no prompt is expected here. If one did open, closing it keeps
    // trigger() from hanging the test, and the flag reports it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&prompted] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            prompted = true;
            modal->close();
        }
    });
    watch.start();
    loadFrmMenu()->mend->trigger();
    watch.stop();
    EXPECT_FALSE(prompted);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(ini.bytes().contains("[Location]")) << "the position is saved as at every exit";
}

// An update in progress is taken off the screen with what was typed, and comes back after
// the unlock to be stored under the key derived again.
TEST_F(LockTest, AHiddenEditorComesBackWithItsTextAfterTheUnlock)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    main->Combo1->setCurrentIndex(1);
    // Turns null by itself if the editor is deleted, so the later checks do not touch a dead
    // window.
    QPointer<frmEdit> seen;
    bool hiddenWhileLocked = false;
    // Everything up to the store happens inside the pressKey() at the end of the test: the editor
    // opens, the text is typed and the lock set, then the prompt is answered and the editor shown
    // again.
    whenModal([&](QWidget* modal) {
        seen = qobject_cast<frmEdit*>(modal);
        ASSERT_NE(seen, nullptr);
        seen->Text1->setText(QStringLiteral("typed, not stored"));
        screenSaverStarted();
        // Put off until this handler has returned, so that the lock can finish hiding the editor.
        // The editor must then be invisible yet still loaded; destroyed or replaced, it would have
        // lost the text.
        QTimer::singleShot(0, [&] {
            hiddenWhileLocked = seen && !seen->isVisible() && loadedEditor() == seen;
            answerPrompt(QStringLiteral("pw"));
            enterOnList();
        });
    });
    QTimer::singleShot(0, [&] {
        // Runs once the editor is back, as the modal once more.
        whenShown<frmEdit>(
            [&]() -> frmEdit* { return seen && seen->isVisible() && !isLocked() ? seen.data() : nullptr; },
            [&](frmEdit* editor) {
                EXPECT_EQ(editor->Text1->text(), QStringLiteral("typed, not stored"));
                EXPECT_EQ(editor->Text2->text(), QStringLiteral("Mail"));
                // Stores the memo through the editor's own button, so slot(1) at the end shows
                // that the new key works for writing.
                QTest::mouseClick(editor->Command1, Qt::LeftButton);
            },
            "editor back", 10000);
    });
    pressKey(main->Combo1, Qt::Key_Backspace);
    EXPECT_TRUE(hiddenWhileLocked);
    EXPECT_FALSE(isLocked());
    EXPECT_EQ(slot(1), (Memo{"Mail", "typed, not stored"}));
}

TEST_F(LockTest, AViewWindowClosesAtTheLockAndStaysClosed)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    bool viewing = false;
    whenModal([&](QWidget* modal) {
        // Recorded so that the test cannot pass when Enter opened nothing or some other window.
        viewing = modal->objectName() == QStringLiteral("frmEdit");
        screenSaverStarted();
    });
    enterOnList();
    EXPECT_TRUE(viewing);
    EXPECT_TRUE(isLocked());
    // Unlike an editor being typed in, the view is unloaded at the lock and not just hidden.
    EXPECT_EQ(loadedEditor(), nullptr);
    answerPrompt(QStringLiteral("pw"));
    enterOnList();
    EXPECT_FALSE(isLocked());
    EXPECT_EQ(loadedEditor(), nullptr) << "a view does not come back";
}

TEST_F(LockTest, TheDeleteQuestionNamingATitleIsAnsweredNo)
{
    start("[Options]\r\nAutoLockMinutes=5\r\n");
    const QByteArray file = ini.bytes();
    forms::setResponder({}); // the real box, which the lock must close
    QString asked;
    whenModal([&](QWidget* modal) {
        // The name Qt gives to the text label inside a QMessageBox. The text is read before the
        // lock, which closes the box.
        asked = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        screenSaverStarted();
    });
    // Returns only once the box is closed. The unchanged file then shows that the closing did not
    // count as a yes.
    pressKey(main->Combo1, Qt::Key_Delete);
    EXPECT_EQ(asked, QStringLiteral("「Bank」を削除していいですか？"));
    EXPECT_TRUE(isLocked());
    EXPECT_EQ(ini.bytes(), file);
}

TEST_F(LockTest, AVaultKeyIsWipedWhileLockedAndDerivedAgain)
{
    // start() does not fit here, as the vault has to be made between writing the file and loading
    // the list.
    ini.write(memofile::fileOf(ThreeMemos, QStringLiteral("pw")) + "[Options]\r\nAutoLockMinutes=5\r\n");
    store::setIniPath(ini.path());
    ASSERT_TRUE(
        store::enableVault(QStringLiteral("pw"), QStringLiteral("vault pw"), crypt::vault::minimumLimits()));
    // With the classic key gone, the titles listed below can only come by way of the open vault.
    MemoKey.clear();
    LoadTitleList();
    armLock();
    ASSERT_EQ(listed(), (QStringList{"Bank", "Mail", "Shop"}));
    ASSERT_NE(store::openVault(), nullptr);

    screenSaverStarted();
    EXPECT_EQ(store::openVault(), nullptr) << "no key is kept while locked";
    // Neither key is left at this point: the vault is closed and MemoKey is empty, so the body
    // gives no value.
    EXPECT_FALSE(store::readableBody(0, MemoKey));

    // A failed try must not leave a vault open, so openVault() is checked again before the right
    // password is given.
    answerPrompt(QStringLiteral("wrong"));
    enterOnList();
    EXPECT_TRUE(isLocked());
    EXPECT_EQ(store::openVault(), nullptr);

    answerPrompt(QStringLiteral("vault pw"));
    enterOnList();
    EXPECT_FALSE(isLocked());
    ASSERT_NE(store::openVault(), nullptr);
    // Reading a body proves that the derived key really opens the memos, which the list of titles
    // alone might not.
    EXPECT_EQ(store::readableBody(1, MemoKey), QStringLiteral("abcd"));
    EXPECT_EQ(listed(), (QStringList{"Bank", "Mail", "Shop"}));
}

} // namespace
