/*
 * Runs the memo editor as one modal form held in a single file-level instance. showEditor loads
 * it, fills the boxes, waits in the modal loop and reports the outcome through g_stored, which
 * outlives the form. EditMode decides both which buttons Form_Load shows and whether
 * Command1_Click updates or adds, so it has to be set before the form is loaded. Refused memos and
 * failed writes leave the editor open with its texts; a finished store, a cancel and the close box
 * end in unloadEditor.
 */
#include "dialogs/frmedit.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>

#include "dialogs/dialogs.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "dialogs/textbox.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/wording.h"

namespace memokura {

using forms::pixels;

namespace {

forms::FormInstance<frmEdit> g_editor;
// Set by the store button; the form itself is gone by the time its caller looks.
bool g_stored = false;

// Takes the layout in twips; each of the four values is converted by itself, so a width in pixels
// does not depend on where its box starts.
QRect twipRect(int left, int top, int width, int height)
{
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

} // namespace

frmEdit* loadEditor() { return g_editor.load(); }
frmEdit* loadedEditor() { return g_editor.get(); }
void unloadEditor() { g_editor.unload(); }

bool showEditor(const std::optional<ShownMemo>& memo)
{
    // A cancel or a close never writes this flag, so without the reset it would still report the
    // store of an earlier session.
    g_stored = false;
    frmEdit* form = loadEditor();
    // With no memo, the constructor's prompt texts stay in the boxes as the starting point for an
    // added one.
    if (memo) {
        // Command1_Click hands this copy back to updateMemo, which lets the store notice that the
        // file no longer holds the memo as it was opened.
        form->memo = memo->picked;
        form->Text2->setText(memo->title);
        form->Text1->setText(memo->body);
    }
    forms::showModal(form);
    unloadEditor();
    return g_stored;
}

frmEdit::frmEdit(QWidget* parent) : QDialog(parent)
{
    forms::setUpDialog(this, forms::Frame::DialogWithIcon, QStringLiteral("frmEdit"),
        QStringLiteral("Memokura"), QSize(pixels(5250), pixels(3855)));

    Text2 = new LimitedLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twipRect(90, 60, 5055, 270));
    Text2->setMaxLength(store::TitleLimit);
    Text2->setText(QStringLiteral("タイトルを入力してください"));
    Text2->installEventFilter(this);
    Text2->setAccessibleName(QStringLiteral("タイトル"));

    Text1 = new MemoTextBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipRect(90, 420, 5055, 2910));
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setMaxLength(store::BodyLimit);
    Text1->setText(QStringLiteral("メモを入力して下さい\r\n"));
    // The filter sees keys before the box does; otherwise the body would take Enter as a line
    // break even in view mode.
    Text1->installEventFilter(this);
    Text1->setAccessibleName(QStringLiteral("メモ"));

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipRect(1290, 3435, 1290, 345));

    Command2 = new QPushButton(QStringLiteral("キャンセル"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipRect(2625, 3435, 1245, 345));

    Command3 = new QPushButton(QStringLiteral("閉じる"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    // Spans 1965 to 3255 twips, across Command1 (1290 to 2580) and Command2 (2625 to 3870), so it
    // must not be shown together with them.
    Command3->setGeometry(twipRect(1965, 3420, 1290, 360));
    Command3->setDefault(true);
    // eventFilter recognises view mode by this button being visible, so showing it in another mode
    // would make Enter close the editor.
    Command3->setVisible(false);

    setTabOrder(Text2, Text1);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    Text2->setFocus();

    connect(Command1, &QPushButton::clicked, this, &frmEdit::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmEdit::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmEdit::Command3_Click);
}

// Runs during loading, before showEditor puts a memo into the boxes. An EditMode not listed here
// keeps the constructor's OK and cancel pair.
void frmEdit::Form_Load()
{
    if (EditMode == QLatin1String("EDIT")) {
        Command1->setText(QStringLiteral("更新"));
    } else if (EditMode == QLatin1String("ADD")) {
        Command1->setText(QStringLiteral("追加"));
    } else if (EditMode == QLatin1String("DISP")) {
        Command1->setVisible(false);
        Command2->setVisible(false);
        Command3->setVisible(true);
    }
}

// Checks, stores, then closes; each early return keeps the editor open for another try. With an
// EditMode other than EDIT or ADD nothing is stored, and the button merely closes the form with
// g_stored still false.
void frmEdit::Command1_Click()
{
    const bool update = EditMode == QLatin1String("EDIT");
    const bool add = EditMode == QLatin1String("ADD");
    if (update || add) {
        QString title = Text2->text();
        QString body = Text1->text();
        // The plain texts end in freed memory when the handler returns; overwrite them first.
        const auto wipeTexts = qScopeGuard([&] {
            platform::wipe(title);
            platform::wipe(body);
        });
        if (refuseMemo(store::checkMemo(title, body, store::fileFormat())))
            return;

        const store::StoreResult result =
            update ? store::updateMemo(memo, title, body, MemoKey) : store::addMemo(title, body, MemoKey);
        // The two statuses with their own wording are tested ahead of the general failure.
        if (result.status == store::StoreResult::Status::NoFreeSlot) {
            forms::msgBox(store::noFreeSlotText(), forms::Buttons::Ok, forms::Icon::Stop);
            return;
        }
        if (result.status == store::StoreResult::Status::ChangedElsewhere) {
            // The texts stay in the boxes, to be copied; the list shows the file as it is now.
            showChangedElsewhere(false);
            emit changedElsewhere();
            return;
        }
        if (!result) {
            // The texts stay in the boxes, so nothing the user typed is lost.
            showWriteFailure(result);
            return;
        }
        // A save that took effect but carries a warning still counts as stored.
        showSaveWarning(result);
        g_stored = true;
    }

    unloadEditor();
}

void frmEdit::Command2_Click() { unloadEditor(); }

void frmEdit::Command3_Click() { unloadEditor(); }

// QDialog's close event calls reject(), so the close box takes the same path as the cancel button.
void frmEdit::reject() { unloadEditor(); }

void frmEdit::keyPressEvent(QKeyEvent* event)
{
    // No button is a cancel button: Esc does nothing here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog::keyPressEvent would answer Esc with reject(), which here unloads the editor
        // along with whatever was typed.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returning true keeps the key from the box. Enter in the body falls through while adding or
// updating, and so still breaks the line there.
bool frmEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Tested before the title case, so that in view mode Enter in the title closes the form
        // instead of moving the focus.
        if (enter && Command3->isVisible()) {
            // View mode: Enter closes from either box, the body box included.
            Command3->click();
            return true;
        }
        if (enter && watched == Text2) {
            // Where no default button is shown, Enter in the title moves on to the body.
            Text1->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace memokura
