/*
 * Drives the password change dialog the way a user would, with typed text, keys and clicks, and
 * checks what that leaves in a temporary settings file, in MemoKey and in the recorded message
 * boxes. Each dialog run hands a handler to whenModal first and then calls showPasswordChange,
 * because the handler has to be waiting when the dialog opens. MemoKey is shared state: a test
 * sets it to the password its file was written under, as if the start had already let the user in.
 * The parameterised tests cover accepted changes, refusals and ways of leaving; the plain ones
 * cover a failed save, the layout and the tab order.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <cerrno>
#include <vector>

#include "crypt/modcrypt.h"
#include "dialogs/dialogs.h"
#include "dialogs/frmlogin.h"
#include "dialogs/runstate.h"
#include "guitest.h"
#include "memofile.h"
#include "platform/core/safesave.h"
#include "startup/startup.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// Title that marks a deleted slot in the tables below. fileUnder passes it on like any other
// title, while the checks after a change look for DeletedMark.
const char* const Del = "~~~~~~~~~~";

struct Slot {
    const char* title; // Del for a deleted slot
    const char* body;
};

// The settings file of a run under `password`: the record and the slots in order, the slot
// after the last one ending the list.
QByteArray fileUnder(const QString& password, const std::vector<Slot>& memos)
{
    std::vector<memofile::Memo> plain;
    for (const Slot& m : memos)
        plain.push_back({QString::fromUtf8(m.title), QString::fromUtf8(m.body)});
    return memofile::fileOf(plain, password);
}

// Ways to submit the filled dialog. Between them the change cases use each of these at least once.
enum class Confirm { EnterInText1, EnterInText2, EnterOnOK, ClickOK };

// Opens the dialog from the popup's entry point and fills it in as a user would; `during`
// runs afterwards while the dialog may still be open.
void changePassword(
    const QString& current, const QString& next, Confirm how, std::function<void(frmLogin*)> during = {})
{
    // A failed ASSERT in here returns from the lambda only, so the calling test still runs on to
    // its own checks.
    whenModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<frmLogin*>(modal);
        ASSERT_NE(dialog, nullptr);
        typeText(dialog->Text1, current);
        typeText(dialog->Text2, next);
        switch (how) {
            case Confirm::EnterInText1: pressKey(dialog->Text1, Qt::Key_Return); break;
            case Confirm::EnterInText2: pressKey(dialog->Text2, Qt::Key_Return); break;
            case Confirm::EnterOnOK:
                dialog->cmdOK->setFocus();
                pressKey(dialog->cmdOK, Qt::Key_Return);
                break;
            case Confirm::ClickOK: dialog->cmdOK->click(); break;
        }
        // A refused change leaves the dialog open, so the callback is also the place where a test
        // closes it or tries again.
        if (during)
            during(dialog);
    });
    showPasswordChange();
}

// What the next start makes of a typed password: whether the gate lets it in.
bool nextStartAccepts(const QString& typed)
{
    // The gate can set MemoKey to what was typed, so it is put back afterwards and the probe does
    // not disturb later checks. A refusal still adds its message to boxes.
    const QString saved = MemoKey;
    answerPrompt(typed);
    const bool passed = passwordGate();
    MemoKey = saved;
    return passed;
}

// One accepted change: the file holds `before` under Old, and `after` lists what each slot must
// decrypt to. The name becomes part of the test's name, so it has to be unique and free of spaces.
struct ChangeCase {
    const char* name;
    std::vector<Slot> before;
    std::vector<Slot> after; // plain texts under the new password
    const char* typedCurrent;
    const char* typedNew;
    // Differs from typedNew when that has spaces at its ends: "  new key  " is stored as "new
    // key".
    const char* stored; // the new password as the next start takes it
    Confirm how;
};

// Has a space inside, which trimming must leave alone, and Latin letters, so that a refusal case
// can vary only their case.
const char* const Old = "古い pw";

class PasswordChangeTest : public GuiTest, public ::testing::WithParamInterface<ChangeCase> { };

TEST_P(PasswordChangeTest, RewritesEveryMemoAndTheRecordUnderTheNewPassword)
{
    const ChangeCase& c = GetParam();
    const QString oldKey = QString::fromUtf8(Old);
    const QString newKey = QString::fromUtf8(c.stored);
    TempIni ini(fileUnder(oldKey, c.before));
    // Kept from before the change, so that the new cipher texts can be searched for in the old
    // file.
    const QByteArray oldBytes = ini.bytes();
    MemoKey = oldKey;

    changePassword(QString::fromUtf8(c.typedCurrent), QString::fromUtf8(c.typedNew), c.how);

    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    EXPECT_EQ(MemoKey, newKey);
    // The record is encrypted under RecordKey, not under the password, so it can be read back
    // without knowing the password.
    EXPECT_EQ(DecryptText(ReadIni("Memokura", "Key"), RecordKey), newKey);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    for (size_t n = 0; n < c.after.size(); ++n) {
        SCOPED_TRACE("slot " + std::to_string(n));
        const QString title = ReadIni("List", titleKey(int(n)));
        const QString data = ReadIni("List", dataKey(int(n)));
        // Wrapping one side in QByteArray compares the characters; two plain char pointers would
        // compare addresses. A deleted slot holds the bare mark and no data, so there is nothing
        // to decrypt.
        if (QByteArray(c.after[n].title) == Del) {
            EXPECT_EQ(title, DeletedMark);
            EXPECT_EQ(data, QString());
            continue;
        }
        EXPECT_EQ(DecryptText(title, newKey), QString::fromUtf8(c.after[n].title));
        EXPECT_EQ(DecryptText(data, newKey), QString::fromUtf8(c.after[n].body));
        // Fresh cipher text, also when the password stays the same.
        EXPECT_FALSE(oldBytes.contains(title.toLatin1()));
        // An empty body has no cipher text to look for, and contains() is true for an empty
        // argument, so the check would fail for it.
        if (!data.isEmpty())
            EXPECT_FALSE(oldBytes.contains(data.toLatin1()));
        // An empty body is stored as an empty value, not as the encryption of an empty text.
        if (c.after[n].body[0] == '\0')
            EXPECT_EQ(data, QString());
    }
    // The list ends at the first empty title. With five slots in `after`, Title5 must read as
    // empty; with no memos it is Title0.
    EXPECT_EQ(ReadIni("List", titleKey(int(c.after.size()))), QString()) << "the end of the list moved";

    // When the password stays the same, the old one is still right, so a wrong one is made by
    // adding "x".
    EXPECT_FALSE(nextStartAccepts(oldKey == newKey ? oldKey + "x" : oldKey));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("パスワードが間違っていたので終了します"));
    EXPECT_TRUE(nextStartAccepts(newKey));
    // Still the one box from the refused attempt: the accepted password added none.
    EXPECT_EQ(boxes.size(), 1u);
}

// In the gap case A, deleted, B, deleted, C becomes A, B, C, deleted, deleted. Slot 2 changes from
// B to C, and slot 4, which held C, must be overwritten with the mark, or a copy under the old
// password would remain. The number of slots stays at five.
INSTANTIATE_TEST_SUITE_P(Files, PasswordChangeTest,
    ::testing::Values(ChangeCase{"NoMemos", {}, {}, Old, "new", "new", Confirm::EnterInText2},
        ChangeCase{"DeletedTailSlotsStayDeleted",
            {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}, {Del, ""}, {Del, ""}},
            {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}, {Del, ""}, {Del, ""}}, Old, "金庫",
            "金庫", Confirm::EnterInText1},
        ChangeCase{"EmptyBodiesStayEmpty", {{"空", ""}, {"本文", "二行\r\nの本文"}, {"also empty", ""}},
            {{"空", ""}, {"本文", "二行\r\nの本文"}, {"also empty", ""}}, Old, "n", "n", Confirm::ClickOK},
        ChangeCase{"GapIsClosedAndNoStaleCopySurvives",
            {{"A", "a"}, {Del, ""}, {"B", "b"}, {Del, ""}, {"C", "c"}},
            {{"A", "a"}, {"B", "b"}, {"C", "c"}, {Del, ""}, {Del, ""}}, Old, "ﾊﾟｽ", "ﾊﾟｽ",
            Confirm::EnterOnOK},
        ChangeCase{"SpacesAroundBothPasswordsAreTrimmed", {{"A", "a"}}, {{"A", "a"}}, "  古い pw ",
            "  new key  ", "new key", Confirm::EnterInText2},
        ChangeCase{"SamePasswordRewritesAllTheSame", {{"A", "a"}, {"B", ""}}, {{"A", "a"}, {"B", ""}}, Old,
            Old, Old, Confirm::EnterInText2}),
    [](const auto& info) { return std::string(info.param.name); });

class SpacedRecordTest : public GuiTest { };

// The typed "abc" has to match the stored " abc ", yet the memos are encrypted under the form with
// spaces. They only come out right under "new" if they were decrypted with MemoKey as stored, not
// with the trimmed text.
TEST_F(SpacedRecordTest, StoredPasswordWithSpacesAtItsEndsIsTypedWithoutThem)
{
    const QString stored = QStringLiteral(" abc ");
    TempIni ini(fileUnder(stored, {{"A", "a"}}));
    MemoKey = stored;

    changePassword(QStringLiteral("abc"), QStringLiteral("new"), Confirm::ClickOK);

    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    EXPECT_EQ(MemoKey, "new");
    EXPECT_EQ(DecryptText(ReadIni("List", "Title0"), MemoKey), "A");
    EXPECT_EQ(DecryptText(ReadIni("List", "Data0"), MemoKey), "a");
}

struct RefusalCase {
    const char* name;
    const char* typedCurrent;
    const char* typedNew;
    const char* message; // the start of the stop message
};

class PasswordRefusalTest : public GuiTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(PasswordRefusalTest, StopsWithItsMessageAndKeepsTheDialogAsTyped)
{
    const RefusalCase& c = GetParam();
    TempIni ini(fileUnder(QString::fromUtf8(Old), {{"A", "a"}}));
    const QByteArray before = ini.bytes();
    MemoKey = QString::fromUtf8(Old);

    // Filled in while the dialog is up, since the checks below run after it has been closed.
    bool open = false;
    QString text1, text2;
    changePassword(QString::fromUtf8(c.typedCurrent), QString::fromUtf8(c.typedNew), Confirm::EnterInText2,
        [&](frmLogin* dialog) {
            open = dialog->isVisible();
            text1 = dialog->Text1->text();
            text2 = dialog->Text2->text();
            if (open)
                dialog->cmdCancel->click();
        });

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.message))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    EXPECT_TRUE(open);
    EXPECT_EQ(text1, QString::fromUtf8(c.typedCurrent));
    EXPECT_EQ(text2, QString::fromUtf8(c.typedNew));
    EXPECT_EQ(MemoKey, QString::fromUtf8(Old));
    // A rewrite gives new cipher text even for the same password, so equal bytes show that the
    // memos were not saved again.
    EXPECT_EQ(ini.bytes(), before);
}

// An empty current password gets the same message as a wrong one. A new password of spaces only is
// empty once trimmed, so it gets the message for an empty one.
INSTANTIATE_TEST_SUITE_P(Refusals, PasswordRefusalTest,
    ::testing::Values(RefusalCase{"WrongCurrent", "古い px", "new", "現在のパスワードが間違っています"},
        RefusalCase{"CurrentInOtherCase", "古い PW", "new", "現在のパスワードが間違っています"},
        RefusalCase{"EmptyCurrent", "", "new", "現在のパスワードが間違っています"},
        RefusalCase{"EmptyNew", Old, "", "パスワードを入力して下さい"},
        RefusalCase{"SpacesOnlyNew", Old, "   ", "パスワードを入力して下さい"},
        RefusalCase{"NewOutsideTheCodePage", Old, "pw😀", "使用できない文字が含まれています"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Leave { CancelClick, EscInText1, EnterOnCancel, CloseBox };

class PasswordLeaveTest : public GuiTest, public ::testing::WithParamInterface<Leave> { };

TEST_P(PasswordLeaveTest, ClosingWithoutOKChangesNothing)
{
    TempIni ini(fileUnder(QString::fromUtf8(Old), {{"A", "a"}}));
    const QByteArray before = ini.bytes();
    MemoKey = QString::fromUtf8(Old);
    bool closed = false;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmLogin*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Both entries are ones that OK would accept, so the unchanged file is due to the way of
        // leaving and not to a refusal.
        typeText(dialog->Text1, QString::fromUtf8(Old));
        typeText(dialog->Text2, QStringLiteral("new"));
        switch (GetParam()) {
            case Leave::CancelClick: dialog->cmdCancel->click(); break;
            case Leave::EscInText1: pressKey(dialog->Text1, Qt::Key_Escape); break;
            case Leave::EnterOnCancel:
                dialog->cmdCancel->setFocus();
                pressKey(dialog->cmdCancel, Qt::Key_Return);
                break;
            case Leave::CloseBox: dialog->close(); break;
        }
        // Read inside the handler, right after the action, so it shows that the action itself
        // closed the dialog.
        closed = !dialog->isVisible();
    });
    showPasswordChange();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(MemoKey, QString::fromUtf8(Old));
    EXPECT_EQ(ini.bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, PasswordLeaveTest,
    ::testing::Values(Leave::CancelClick, Leave::EscInText1, Leave::EnterOnCancel, Leave::CloseBox));

// The password change dialog, opened from the popup.
class PasswordDialogTest : public GuiTest { };

TEST_F(PasswordDialogTest, FailedSaveLeavesFileAndPasswordAndKeepsTheDialogOpen)
{
    TempIni ini(fileUnder(QString::fromUtf8(Old), {{"A", "a"}, {Del, ""}, {"B", "b"}}));
    const QByteArray before = ini.bytes();
    MemoKey = QString::fromUtf8(Old);
    bool openAfterFailure = false;
    QString memoKeyAfterFailure;
    QByteArray bytesAfterFailure;

    // The hook returns the errno to fail a step with, or 0 to let it pass. Rename is the step that
    // puts the new file in place, so failing there must leave the old file whole.
    setSaveFaultHook([](SaveStep step) { return step == SaveStep::Rename ? EIO : 0; });
    changePassword(
        QString::fromUtf8(Old), QStringLiteral("new"), Confirm::EnterInText2, [&](frmLogin* dialog) {
            // State between the failure and the retry is copied out here, because the second
            // Return below changes all three.
            openAfterFailure = dialog->isVisible();
            memoKeyAfterFailure = MemoKey;
            bytesAfterFailure = ini.bytes();
            // The same dialog succeeds once the disk takes the save.
            setSaveFaultHook({});
            pressKey(dialog->Text2, Qt::Key_Return);
        });
    // Cleared once more in case the callback never ran; a hook left set would make later saves
    // fail too.
    setSaveFaultHook({});

    ASSERT_GE(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("設定ファイルに書き込めませんでした。\n") + ini.path()));
    EXPECT_EQ(boxes[0].icon, forms::Icon::Stop);
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(memoKeyAfterFailure, QString::fromUtf8(Old));
    EXPECT_EQ(bytesAfterFailure, before);

    // Still one box in total, so the retry went through without a message.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(MemoKey, QStringLiteral("new"));
    // The retry also closed the gap: B moved from slot 2 to slot 1 and the mark took its place.
    EXPECT_EQ(DecryptText(ReadIni("List", "Title1"), MemoKey), QStringLiteral("B"));
    EXPECT_EQ(ReadIni("List", "Title2"), DeletedMark);
}

struct Place {
    const char* name;
    int left, top, width, height; // twips
};

TEST_F(PasswordDialogTest, PasswordChangeLooksAsDesigned)
{
    frmLogin dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("パスワード変更"));
    EXPECT_EQ(dialog.size(), QSize(308, 89));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    // Each control has its own numbers, not a shared grid: the top of OK is 870 and that of Cancel
    // 840, and the labels start at 105 and 120.
    const Place places[] = {
        {"Text1", 1395, 90, 3120, 285},
        {"Text2", 1395, 420, 3120, 285},
        {"cmdOK", 1020, 870, 1140, 390},
        {"cmdCancel", 2355, 840, 1140, 390},
        {"lblLabels(0)", 105, 150, 1260, 270},
        {"lblLabels(1)", 120, 480, 1230, 270},
    };
    for (const Place& p : places) {
        // Looked up by object name, in which the labels carry their index, as in "lblLabels(0)".
        auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(),
            QRect(
                forms::pixels(p.left), forms::pixels(p.top), forms::pixels(p.width), forms::pixels(p.height)))
            << p.name;
    }
    EXPECT_EQ(dialog.cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cmdCancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(dialog.lblLabels[0]->text(), QStringLiteral("現在のﾊﾟｽﾜｰﾄﾞ"));
    EXPECT_EQ(dialog.lblLabels[1]->text(), QStringLiteral("新しいﾊﾟｽﾜｰﾄﾞ"));
    for (QLineEdit* box : {dialog.Text1, dialog.Text2}) {
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        // The masking character comes from the style, so the box's own style is asked for it.
        EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
    }
    // The default button is what Return in a text box triggers.
    EXPECT_TRUE(dialog.cmdOK->isDefault());

    // Captions render in the Japanese font and fit their controls.
    for (QLabel* label : dialog.lblLabels) {
        // QFontInfo gives the font actually used, where the label's font() would only repeat the
        // family asked for.
        EXPECT_TRUE(QFontInfo(label->font()).family().startsWith("IPA"))
            << QFontInfo(label->font()).family().toStdString();
        const QFontMetrics fm(label->font());
        EXPECT_LE(fm.horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        EXPECT_LE(fm.height(), label->height());
    }
    const QFontMetrics fm(dialog.cmdCancel->font());
    // Stricter than for the labels: the caption must leave more than 8 pixels of the button's
    // width free, while a label's text may fill its width.
    EXPECT_LT(fm.horizontalAdvance(dialog.cmdCancel->text()), dialog.cmdCancel->width() - 8);
}

TEST_F(PasswordDialogTest, PasswordChangeOpensEmptyWithFocusAndTabsInOrder)
{
    MemoKey = QString::fromUtf8(Old);
    TempIni ini;
    std::vector<QString> focusOrder;
    QString firstText1;
    // The second opening shows that the text typed into the first one is not carried over.
    for (int opening = 0; opening < 2; ++opening) {
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->activateWindow();
            // focusWidget() returns null until the window is active, so the focus order cannot be
            // read before this.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            EXPECT_TRUE(dialog->Text1->text().isEmpty());
            EXPECT_TRUE(dialog->Text2->text().isEmpty());
            typeText(dialog->Text1, QStringLiteral("typed"));
            focusOrder.clear();
            for (int i = 0; i < 4; ++i) {
                QWidget* focus = QApplication::focusWidget();
                // The name is recorded before each Tab, so four rounds give the four stops, and
                // where the last Tab leads is not checked.
                focusOrder.push_back(focus ? focus->objectName() : QString());
                pressKey(focus ? focus : dialog, Qt::Key_Tab);
            }
            // Closes the dialog, so that showPasswordChange returns and the next opening can
            // start.
            pressKey(dialog->Text1, Qt::Key_Escape);
        });
        showPasswordChange();
        EXPECT_EQ(focusOrder, (std::vector<QString>{"Text1", "Text2", "cmdOK", "cmdCancel"}));
    }
}

} // namespace
