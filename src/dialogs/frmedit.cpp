#include "dialogs/frmedit.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include "crypt/modcrypt.h"
#include "dialogs/dialogs.h"
#include "dialogs/textbox.h"
#include "mainwin/frmmain.h"
#include "platform/forms.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "store/settings.h"
#include "store/slotlist.h"

namespace memokura {

using forms::pixels;

namespace {

forms::FormInstance<frmEdit> g_editor;

QRect twipRect(int left, int top, int width, int height)
{
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

int selectedSlot()
{
    frmMain* main = MainForm();
    return main ? main->Combo1->currentIndex() : -1;
}

} // namespace

frmEdit* LoadEditor() { return g_editor.load(); }
frmEdit* Editor() { return g_editor.get(); }
void UnloadEditor() { g_editor.unload(); }

frmEdit::frmEdit(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("Memokura"));
    setWindowIcon(forms::programIcon());
    setFixedSize(pixels(5250), pixels(3855));

    Text2 = new LimitedLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twipRect(90, 60, 5055, 270));
    Text2->setMaxLength(50);
    Text2->setText(QStringLiteral("タイトルを入力してください"));
    Text2->installEventFilter(this);

    Text1 = new MemoTextBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipRect(90, 420, 5055, 2910));
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setMaxLength(10000);
    Text1->setText(QStringLiteral("メモを入力して下さい\r\n"));
    Text1->installEventFilter(this);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipRect(1290, 3435, 1290, 345));

    Command2 = new QPushButton(QStringLiteral("キャンセル"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipRect(2625, 3435, 1245, 345));

    Command3 = new QPushButton(QStringLiteral("閉じる"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twipRect(1965, 3420, 1290, 360));
    Command3->setDefault(true);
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

void frmEdit::Command1_Click()
{
    const bool update = EditMode == QLatin1String("EDIT");
    const bool add = EditMode == QLatin1String("ADD");
    if (update || add) {
        const QString title = Text2->text();
        const QString body = Text1->text();
        // An empty title would end every scan of the list at this slot.
        if (title.isEmpty()) {
            forms::msgBox(QStringLiteral("タイトルを入力して下さい"), forms::Buttons::Ok,
                          forms::Icon::Stop);
            return;
        }
        if (RefuseUnencodable(title + body))
            return;

        StoreScope scope;
        if (update) {
            int n = selectedSlot();
            WriteIni(QStringLiteral("List"), TitleKey(n), EncryptText(title, MemoKey));
            n = selectedSlot();
            WriteIni(QStringLiteral("List"), DataKey(n), EncryptText(body, MemoKey));
        } else {
            int n = FindFreeSlot();
            if (n < 0) {
                forms::msgBox(QStringLiteral("これ以上メモを追加できません"), forms::Buttons::Ok,
                              forms::Icon::Stop);
                return;
            }
            // The body goes first: a slot counts as taken only once its title is written.
            WriteIni(QStringLiteral("List"), DataKey(n), EncryptText(body, MemoKey));
            n = FindFreeSlot();
            WriteIni(QStringLiteral("List"), TitleKey(n), EncryptText(title, MemoKey));
        }
        if (!scope.commit()) {
            // The texts stay in the boxes, so nothing the user typed is lost.
            ShowWriteFailure();
            return;
        }
    }

    LoadTitleList();
    if (frmMain* main = MainForm(); main && main->Combo1->count() > 0)
        main->Combo1->setCurrentIndex(0);
    UnloadEditor();
}

void frmEdit::Command2_Click() { UnloadEditor(); }

void frmEdit::Command3_Click() { UnloadEditor(); }

void frmEdit::reject() { UnloadEditor(); }

void frmEdit::keyPressEvent(QKeyEvent* event)
{
    // No button is a cancel button: Esc does nothing here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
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

void frmEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    forms::centreWhenShown(this);
}

} // namespace memokura
