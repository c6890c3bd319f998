// What the editor's boxes put on the clipboard, and when it is taken off again.
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include "dialogs/frmedit.h"
#include "dialogs/textbox.h"
#include "mainwin/frmmenu.h"
#include "mainwin/lock.h"
#include "memofixture.h"
#include "startup/startup.h"
#include "store/memos.h"

using namespace memokura;

namespace {

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

// Needs the exact value "secret". QMimeData gives an empty array for a format it lacks, so an
// unmarked copy yields false, as does null data.
bool marked(const QMimeData* data)
{
    return data && data->data(forms::SecretHintType) == QByteArrayLiteral("secret");
}

class ClipboardTest : public MemoTest {
protected:
    // The lifetime, the auto-lock and the clipboard live outside the fixture and would carry over
    // into the next test, so they are reset before the base class tears down.
    void TearDown() override
    {
        forms::setSecretLifetime(0);
        startAutoLock(0);
        clipboard()->clear();
        MemoTest::TearDown();
    }
    // The options follow the memo list as a section of their own, and empty options leave both
    // settings out. The file and its path must be in place before the list loads.
    void start(const QByteArray& options)
    {
        ini.write(memofile::fileOf({{"Bank", "line one\r\nline two"}}, QStringLiteral("pw")) + options);
        store::setIniPath(ini.path());
        LoadTitleList();
        armLock();
    }
    // Opens the memo for update and runs act on the editor, then cancels it.
    void inEditor(std::function<void(frmEdit*)> act)
    {
        // Armed before the key press, since the editor runs its own modal loop. The visibility
        // check allows for an act that has closed the editor itself.
        whenEditor([act](frmEdit* editor) {
            act(editor);
            if (editor->isVisible())
                QTest::mouseClick(editor->Command2, Qt::LeftButton);
        });
        pressKey(main->Combo1, Qt::Key_Backspace);
    }
};

TEST_F(ClipboardTest, CopiesAndCutsFromBothBoxesAreMarkedSecret)
{
    start({});
    // The body is stored with CRLF but copied with a bare LF, while the box keeps its CRLF after a
    // copy.
    const struct {
        const char* name;
        bool title;
        QKeySequence::StandardKey key;
        const char* copied;
        const char* left; // the box's text afterwards
    } cases[] = {
        {"title copy", true, QKeySequence::Copy, "Bank", "Bank"},
        {"title cut", true, QKeySequence::Cut, "Bank", ""},
        {"body copy", false, QKeySequence::Copy, "line one\nline two", "line one\r\nline two"},
        {"body cut", false, QKeySequence::Cut, "line one\nline two", ""},
    };
    for (const auto& c : cases) {
        // Title copy and title cut both expect "Bank", so without this reset a cut that copied
        // nothing would pass on the text of the case before.
        clipboard()->setText(QStringLiteral("before"));
        QString left;
        inEditor([&](frmEdit* editor) {
            QWidget* box = c.title ? static_cast<QWidget*>(editor->Text2) : editor->Text1;
            box->setFocus();
            QTest::keySequence(box, QKeySequence(QKeySequence::SelectAll));
            QTest::keySequence(box, QKeySequence(c.key));
            // Read while the editor is still open. The cancel that follows drops the cut, so the
            // next case finds the memo whole again.
            left = c.title ? editor->Text2->text() : editor->Text1->text();
        });
        EXPECT_EQ(clipboard()->text(), QString::fromUtf8(c.copied)) << c.name;
        EXPECT_TRUE(marked(clipboard()->mimeData())) << c.name;
        EXPECT_EQ(left, QString::fromUtf8(c.left)) << c.name;
    }
}

TEST_F(ClipboardTest, TheCopyIsGoneOnceItsTimeHasPassed)
{
    start("[Options]\r\nClipboardClearSeconds=1\r\n");
    QSignalSpy changed(clipboard(), &QClipboard::dataChanged);
    inEditor([](frmEdit* editor) {
        editor->Text2->selectAll();
        QTest::keySequence(editor->Text2, QKeySequence(QKeySequence::Copy));
    });
    ASSERT_EQ(clipboard()->text(), QStringLiteral("Bank"));
    changed.clear();
    // The copy's own signal has already come, so only a further change ends the wait. The ten
    // seconds are a ceiling for a lifetime of one second.
    ASSERT_TRUE(changed.wait(10000)) << "the clipboard never changed again";
    EXPECT_EQ(clipboard()->text(), QString());
}

// Only the program's own copy is taken off, and only with the setting on: the lock, the end
// and the timer all ask the same question.
TEST_F(ClipboardTest, TheLockAndTheEndClearOnlyTheProgramsOwnCopy)
{
    // The 600 seconds keep the timer from firing during the test, so a cleared clipboard is the
    // work of the lock or the end.
    const struct {
        const char* name;
        const char* options;
        bool copiedOver; // another text was copied after the program's
        bool cleared;
    } cases[] = {
        {"set", "[Options]\r\nAutoLockMinutes=5\r\nClipboardClearSeconds=600\r\n", false, true},
        {"copied over", "[Options]\r\nAutoLockMinutes=5\r\nClipboardClearSeconds=600\r\n", true, false},
        {"not set", "[Options]\r\nAutoLockMinutes=5\r\n", false, false},
    };
    for (const auto& c : cases) {
        for (const bool atTheEnd : {false, true}) {
            start(c.options);
            forms::copySecret(QStringLiteral("Bank"));
            if (c.copiedOver)
                clipboard()->setText(QStringLiteral("something else"));
            // Taken after the optional second copy: "something else" in the copied over row,
            // "Bank" in the others. Rows that must not clear are compared with this.
            const QString before = clipboard()->text();
            if (atTheEnd)
                requestShutdown();
            else
                screenSaverStarted();
            EXPECT_EQ(clipboard()->text(), c.cleared ? QString() : before)
                << c.name << (atTheEnd ? " end" : " lock");
            // Every pass ends with a fresh main window, because the next start() loads its list
            // into main and the lock or shutdown has already acted on the old one.
            main = new frmMain;
            forms::setMainWindow(main);
            main->show();
        }
    }
}

} // namespace
