// A user's whole session with the real program, driven only through X keys and mouse
// events: first run, two memos added, one viewed and updated, the other deleted, the password
// changed, the exit, a refused and an accepted start. After every step the settings file is
// read back through the program's own store and cipher, and a screenshot of the screen is
// written to e2e-shots/ beside the binary.
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "x11app.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::store;
using namespace x11app;

namespace {

using memofile::Memo;

// A memo's body as the lines typed into the box.
QStringList linesOf(const Memo& memo) { return memo.body.split(QStringLiteral("\r\n")); }
// The inverse of linesOf: both use CR LF as the separator, so a memo built here can be typed line
// by line and later compared byte for byte with the body that was read back.
Memo memoOf(const QString& title, const QStringList& lines)
{
    return {title, lines.join(QStringLiteral("\r\n"))};
}

// One reading of the settings file. The test takes a fresh one after each step that should write,
// since nothing here follows later changes. The two lists differ in length as soon as a slot is
// deleted.
struct Stored {
    QString password; // the record, decrypted with the record key
    QStringList rawTitles; // TitleN as stored, up to the end of the list
    // Indexed by position among the live memos, not by slot: with slot 0 deleted, the memo of slot
    // 1 would be memos[0].
    std::vector<Memo> memos; // the live slots, decrypted with the key asked for
    QString left, top;
};

// The memo key serves the memo bodies and titles alone. The password comes from storedPassword
// without it, so a caller may pass a key that turns out not to fit and still learn what the record
// holds.
Stored readBack(const QString& iniPath, const QString& memoKey)
{
    // ReadIni and the memofile readers take no path, so this must come before them.
    setIniPath(iniPath);
    Stored s;
    s.password = memofile::storedPassword();
    // The list ends at the first slot whose title is empty. A deleted slot holds DeletedMark,
    // which is not empty, so the scan goes on past it: title, mark, empty gives two raw titles and
    // one memo.
    for (int n = 0;; ++n) {
        const QString t = ReadIni("List", titleKey(n));
        if (t.isEmpty())
            break;
        s.rawTitles << t;
        if (t != DeletedMark)
            s.memos.push_back(memofile::readMemo(n, memoKey));
    }
    s.left = ReadIni("Location", "Left");
    s.top = ReadIni("Location", "Top");
    return s;
}

QString shotsDir() { return QFileInfo(QStringLiteral(MEMOKURA_BINARY)).absolutePath() + "/e2e-shots"; }

bool isMain(const XWindow& w) { return isMainWindow(w); }
bool isEditor(const XWindow& w) { return w.role == QStringLiteral("frmEdit"); }
bool isPasswordChange(const XWindow& w) { return w.role == QStringLiteral("frmLogin"); }
// A message box is no form of the program's own: it has no role.
bool isMessage(const XWindow& w) { return w.name == "Memokura" && w.role.isEmpty(); }

// The editor's store button, in the middle of where it lies on the client area.
QPoint storeButton(const XWindow& editor) { return editor.rect.topLeft() + QPoint(129, 240); }
// The handle for both right presses and drags. It is computed from the rectangle in the XWindow
// passed in, so after a move the caller needs a fresh XWindow or the pointer lands at the old
// place.
QPoint safeOf(const XWindow& main) { return main.rect.topLeft() + QPoint(20, 16); }

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no program is started without
        // a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        // Screenshots of an earlier run go first; a run that stops early would otherwise leave its
        // own low numbers mixed with old high ones.
        QDir(shotsDir()).removeRecursively();
    }

    void shot(const char* name)
    {
        pause(300); // let the last key's repaint reach the screen
        // The counter is raised before use and padded to two digits, so the files sort in the
        // order of the session: 01-first-run-prompt.png, then 02-first-run-main-window.png.
        const QString path = QStringLiteral("%1/%2-%3.png")
                                 .arg(shotsDir())
                                 .arg(++m_shots, 2, 10, QChar('0'))
                                 .arg(QString::fromLatin1(name));
        EXPECT_TRUE(screenshot(path)) << "no screenshot " << qPrintable(path);
        std::cout << "screenshot: " << qPrintable(path) << std::endl;
    }

    // Right press on the safe, then the entry'th enabled entry of the popup by the arrow keys.
    void popupEntry(const Program& app, const XWindow& main, int entry, const char* shotName = nullptr)
    {
        const QPoint at = safeOf(main);
        moveTo(at);
        xdotool({"click", "3"});
        // The popup is recognised by place alone: a window other than the main one whose top left
        // corner is exactly where the pointer was put.
        auto popup =
            app.waitForWindow([&](const XWindow& w) { return w.id != main.id && w.rect.topLeft() == at; });
        // A failed ASSERT returns from this helper only. The callers then meet the failure again
        // in their own wait for the window or the exit that the entry should bring.
        ASSERT_TRUE(popup) << "no popup at the pointer";
        // Counting starts at 1, because the first Down selects the first entry: entry 3 is three
        // presses and then Return.
        for (int i = 0; i < entry; ++i)
            key(QStringLiteral("Down"));
        if (shotName)
            shot(shotName);
        key(QStringLiteral("Return"));
    }

    // Replaces what the editor's boxes hold: the title, then the body.
    static void fill(const Memo& memo)
    {
        // EXPECT, not ASSERT, so that the memo is still stored after a typing failure and the
        // read-back shows what really reached the file.
        EXPECT_TRUE(typeIntoBox({memo.title})) << "the title box did not take " << qPrintable(memo.title);
        key(QStringLiteral("Tab"));
        EXPECT_TRUE(typeIntoBox(linesOf(memo))) << "the body box did not take " << qPrintable(memo.body);
    }

    // Fills the open editor with the memo, shows it, and stores it with the store button,
    // which closes the editor.
    void storeInEditor(const Program& app, const XWindow& editor, const Memo& memo, const char* shotName)
    {
        Program::focus(editor);
        fill(memo);
        shot(shotName);
        click(storeButton(editor));
        // The wait puts the closing of the editor before the caller's read of the file. Being an
        // ASSERT in a helper, it stops the test only through the ASSERT_NO_FATAL_FAILURE around
        // each call.
        ASSERT_TRUE(app.waitUntilGone(editor.id));
    }

    // Shared by all three starts of the program, which is how the later ones find the settings the
    // first one left.
    Folder folder;
    int m_shots = 0;
};

// The steps depend on each other and cannot be reordered: each expects the memos, the selection
// and the password left by the one before. Each Program lives in a block of its own, so its
// lifetime ends before the next one is started on the same folder.
TEST_F(EndToEndTest, SessionFromFirstRunToRestartKeepsEveryMemoUnderTheNewPassword)
{
    const QString firstPassword = QStringLiteral("tsuki");
    const QString newPassword = QStringLiteral("hoshi7");
    const Memo shopping = memoOf(QStringLiteral("買い物メモ"),
        {QStringLiteral("牛乳 2本"), QStringLiteral("卵"), QStringLiteral("ﾊﾟﾝ")});
    const Memo bank = memoOf(QStringLiteral("銀行の暗証番号"),
        {QStringLiteral("窓口は午前9時から"), QStringLiteral("番号は金庫の中")});
    // Differs from the first version in both title and body, so an update that stored only one of
    // them is noticed.
    const Memo shoppingUpdated = memoOf(QStringLiteral("買い物メモ（週末）"),
        {QStringLiteral("牛乳 2本"), QStringLiteral("卵"), QStringLiteral("ﾊﾟﾝ"), QStringLiteral("バター")});
    // Declared outside the blocks because the last start compares its window position with where
    // the first session ended.
    QPoint leftAt;
    // Every character the memos need has its key before the program starts.
    bindCharacters(shopping.title + shopping.body + bank.title + bank.body + shoppingUpdated.title
        + shoppingUpdated.body);

    {
        Program app(folder);
        SCOPED_TRACE("first run");
        ASSERT_TRUE(app.waitForWindow(Program::isPrompt)) << "no password prompt";
        shot("first-run-prompt");
        EXPECT_FALSE(QFile::exists(folder.iniPath())) << "the prompt alone writes nothing";
        std::optional<XWindow> main = app.logIn(firstPassword);
        ASSERT_TRUE(main) << "the main window did not appear";
        EXPECT_EQ(main->rect.size(), QSize(285, 35)) << "the skin's size";
        shot("first-run-main-window");
        Stored s = readBack(folder.iniPath(), firstPassword);
        EXPECT_EQ(s.password, firstPassword);
        EXPECT_TRUE(s.rawTitles.isEmpty());

        {
            SCOPED_TRACE("add with Insert");
            key(QStringLiteral("Insert"));
            auto editor = app.waitForWindow(isEditor);
            ASSERT_TRUE(editor) << "Insert did not open the editor";
            EXPECT_EQ(editor->rect.size(), QSize(350, 257));
            EXPECT_EQ(editor->name, QStringLiteral("Memokura"));
            ASSERT_NO_FATAL_FAILURE(storeInEditor(app, *editor, shopping, "add-first-memo"));
            shot("after-first-add");
            s = readBack(folder.iniPath(), firstPassword);
            // ASSERT, since the lines below index into the vector.
            ASSERT_EQ(s.memos.size(), 1u);
            EXPECT_EQ(s.memos[0].title, shopping.title);
            EXPECT_EQ(s.memos[0].body, shopping.body);
        }
        {
            SCOPED_TRACE("add from the popup");
            popupEntry(app, *main, 3, "popup-add");
            auto editor = app.waitForWindow(isEditor);
            ASSERT_TRUE(editor) << "追加 did not open the editor";
            ASSERT_NO_FATAL_FAILURE(storeInEditor(app, *editor, bank, "add-second-memo"));
            s = readBack(folder.iniPath(), firstPassword);
            ASSERT_EQ(s.memos.size(), 2u);
            EXPECT_EQ(s.memos[0].title, shopping.title);
            EXPECT_EQ(s.memos[1].title, bank.title);
            EXPECT_EQ(s.memos[1].body, bank.body);
        }
        // The whole file as bytes, so that even a rewrite with the same memos but different cipher
        // text would show after the viewing step.
        const QByteArray afterAdds = folder.ini();
        {
            SCOPED_TRACE("view with Enter");
            Program::focus(*main);
            key(QStringLiteral("Return"));
            auto editor = app.waitForWindow(isEditor);
            ASSERT_TRUE(editor) << "Enter did not open the editor";
            Program::focus(*editor);
            EXPECT_EQ(copyFocusedText(), shopping.title) << "the first entry is selected after an add";
            key(QStringLiteral("Tab"));
            // The copied text separates lines with a bare LF while the stored body has CR LF,
            // hence the lines are joined anew instead of comparing with shopping.body.
            EXPECT_EQ(copyFocusedText(), linesOf(shopping).join('\n'));
            shot("view-first-memo");
            key(QStringLiteral("Return"));
            ASSERT_TRUE(app.waitUntilGone(editor->id)) << "Enter did not close the view";
            EXPECT_EQ(folder.ini(), afterAdds) << "viewing wrote to the file";
        }
        {
            SCOPED_TRACE("update with Backspace");
            // No focus call comes before this key: it relies on the main window having the focus
            // again once the viewing editor has closed, with the first title still selected.
            key(QStringLiteral("BackSpace"));
            auto editor = app.waitForWindow(isEditor);
            ASSERT_TRUE(editor) << "Backspace did not open the editor";
            ASSERT_NO_FATAL_FAILURE(storeInEditor(app, *editor, shoppingUpdated, "update-first-memo"));
            shot("after-update");
            s = readBack(folder.iniPath(), firstPassword);
            // Still two: an update replaces the memo in its slot and must not append a third.
            ASSERT_EQ(s.memos.size(), 2u);
            EXPECT_EQ(s.memos[0].title, shoppingUpdated.title);
            EXPECT_EQ(s.memos[0].body, shoppingUpdated.body);
            EXPECT_EQ(s.memos[1].title, bank.title);
            EXPECT_EQ(s.memos[1].body, bank.body);
        }
        {
            SCOPED_TRACE("delete the other with Delete, confirmed with Enter");
            Program::focus(*main);
            key(QStringLiteral("Down")); // the second title
            key(QStringLiteral("Delete"));
            auto question = app.waitForWindow(isMessage);
            ASSERT_TRUE(question) << "Delete asked nothing";
            Program::focus(*question);
            shot("delete-question");
            key(QStringLiteral("Return")); // Yes is the default button
            ASSERT_TRUE(app.waitUntilGone(question->id));
            shot("after-delete");
            s = readBack(folder.iniPath(), firstPassword);
            ASSERT_EQ(s.memos.size(), 1u);
            EXPECT_EQ(s.memos[0].title, shoppingUpdated.title);
            // The first element is compared with itself, so this line checks that there are
            // exactly two slots and that the second holds the mark. The first title is checked
            // through its decrypted form above.
            EXPECT_EQ(s.rawTitles, QStringList({s.rawTitles.value(0), DeletedMark}));
            setIniPath(folder.iniPath());
            // The deleted slot keeps a title entry, the mark, but its data must read as empty.
            EXPECT_TRUE(ReadIni("List", dataKey(1)).isEmpty());
        }
        {
            SCOPED_TRACE("password change from the popup");
            // The fields hide what they hold, so what was typed shows only in the outcome: a
            // lost key in the current password is refused, one in the new password is what the
            // record holds. Either way the change is made again from what the program holds.
            QString current = firstPassword;
            QString why;
            // Ends when the record holds the new password, or after three attempts. If a lost key
            // made the record "hosh7", current becomes "hosh7" and the next attempt types that as
            // the current password.
            for (int attempt = 1; attempt <= 3 && current != newPassword; ++attempt) {
                if (attempt > 1)
                    noteRetry(QStringLiteral("the password change"), why, false);
                // Pictures are taken on the first attempt only, so a retry does not shift the
                // numbers of the later screenshots.
                popupEntry(app, *main, 5, attempt == 1 ? "popup-password-change" : nullptr);
                auto dialog = app.waitForWindow(isPasswordChange);
                ASSERT_TRUE(dialog) << "ﾊﾟｽﾜｰﾄﾞ変更 did not open the dialog";
                ASSERT_TRUE(Program::focus(*dialog));
                spareKey();
                typeSlowly(current);
                key(QStringLiteral("Tab"));
                typeSlowly(newPassword);
                if (attempt == 1)
                    shot("password-change");
                key(QStringLiteral("Return"));
                std::optional<XWindow> refusal;
                // Waits for whichever outcome comes first. The assignment inside the condition
                // keeps the message window for the branch below; an empty refusal after the wait
                // means that the dialog has closed.
                ASSERT_TRUE(waitFor([&] {
                    return (refusal = app.find(isMessage)).has_value()
                        || !app.find([&](const XWindow& w) { return w.id == dialog->id; });
                })) << "the dialog neither closed nor refused";
                if (refusal) {
                    Program::focus(*refusal);
                    key(QStringLiteral("Return"));
                    ASSERT_TRUE(app.waitUntilGone(refusal->id));
                    Program::focus(*dialog);
                    // The refused dialog is still open behind the message. It is closed as well,
                    // so that the next attempt starts from the popup with a new dialog; current
                    // stays as it was, since nothing was changed.
                    key(QStringLiteral("Escape"));
                    ASSERT_TRUE(app.waitUntilGone(dialog->id)) << "Escape did not close the dialog";
                    why = QStringLiteral("the current password was refused");
                    continue;
                }
                // Only the password of this reading is used. It does not depend on the memo key,
                // so it is right even when the record holds a mistyped password.
                current = readBack(folder.iniPath(), newPassword).password;
                why = QStringLiteral("the record holds \"%1\"").arg(current);
            }
            // Also the verdict on the retries: if no attempt succeeded, the password check fails
            // here. Reading the memo with the new password shows that it was encrypted again by
            // the change.
            s = readBack(folder.iniPath(), newPassword);
            EXPECT_EQ(s.password, newPassword);
            ASSERT_EQ(s.memos.size(), 1u);
            EXPECT_EQ(s.memos[0].title, shoppingUpdated.title);
            EXPECT_EQ(s.memos[0].body, shoppingUpdated.body);
            EXPECT_EQ(s.rawTitles.value(1), DeletedMark);
        }
        {
            SCOPED_TRACE("move the window, then 終了 from the popup");
            Program::focus(*main);
            // Measured against the rectangle from before the drag, so main must not be refreshed
            // until the wait is over.
            const auto moved = [&] {
                return describe(main->id).rect.topLeft() == main->rect.topLeft() + QPoint(370, 260);
            };
            drag(safeOf(*main), QPoint(370, 260));
            ASSERT_TRUE(waitFor(moved)) << "the drag did not move the window";
            // The popup is looked for at a point derived from this rectangle, so the exit step
            // needs the new position.
            main = describe(main->id);
            leftAt = main->rect.topLeft();
            popupEntry(app, *main, 7, "popup-exit");
            ASSERT_TRUE(app.waitForExit()) << "終了 did not end the program";
            s = readBack(folder.iniPath(), newPassword);
            // The file holds the pixel position times 15: a left edge at 400 is stored as "6000".
            EXPECT_EQ(s.left, QString::number(leftAt.x() * 15));
            EXPECT_EQ(s.top, QString::number(leftAt.y() * 15));
            EXPECT_EQ(s.password, newPassword);
        }
    }

    // The reference for both later starts, neither of which may change a byte.
    const QByteArray afterExit = folder.ini();
    {
        SCOPED_TRACE("start again with the old password");
        Program app(folder);
        // answerPrompt instead of logIn, because a refusal is expected here and not the main
        // window.
        ASSERT_TRUE(app.answerPrompt(firstPassword)) << "no password prompt with the focus";
        auto refusal = app.waitForWindow(isMessage);
        ASSERT_TRUE(refusal) << "the old password was not refused";
        Program::focus(*refusal);
        shot("old-password-refused");
        EXPECT_FALSE(app.find(isMain)) << "the main window showed before the refusal";
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitForExit()) << "the program went on after the refusal";
        EXPECT_EQ(folder.ini(), afterExit) << "a refused start changed the file";
    }
    {
        SCOPED_TRACE("start again with the new password");
        Program app(folder);
        std::optional<XWindow> main = app.logIn(newPassword);
        ASSERT_TRUE(main) << "the new password was not accepted";
        // Polled, since the window may be found before it has reached its stored place.
        EXPECT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == leftAt; }))
            << "not where it was left";
        click(main->rect.topLeft() + QPoint(270, 17)); // the list's button opens the titles
        shot("restart-titles-listed");
        key(QStringLiteral("Escape"));
        Program::focus(*main);
        // No arrow key was pressed since the start, so this opens the first title, the one memo
        // that is left.
        key(QStringLiteral("Return"));
        auto editor = app.waitForWindow(isEditor);
        ASSERT_TRUE(editor) << "Enter did not open the editor";
        Program::focus(*editor);
        EXPECT_EQ(copyFocusedText(), shoppingUpdated.title);
        key(QStringLiteral("Tab"));
        EXPECT_EQ(copyFocusedText(), linesOf(shoppingUpdated).join('\n'));
        shot("restart-view");
        key(QStringLiteral("Return"));
        ASSERT_TRUE(app.waitUntilGone(editor->id));
        // Compared while the program is still running, so it covers the login, the opened list and
        // the viewing, but not what an exit writes.
        EXPECT_EQ(folder.ini(), afterExit) << "an accepted start changed the file";
    }
}

} // namespace
