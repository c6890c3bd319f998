#include "startup/form3.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "dialogs/messages.h"
#include "platform/core/events.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/memorules.h"

namespace memokura {

QString InputKey;

using forms::pixels;

Form3::Form3(QWidget* parent) : QDialog(parent)
{
    // Its Load centres it: the frame centres every dialog when it is shown.
    forms::setUpDialog(this, forms::Frame::Prompt, QStringLiteral("Form3"),
        QStringLiteral("Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ"),
        QSize(pixels(5955), pixels(255)));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(0, 0, pixels(5925), pixels(270));
    Text1->setFrame(false);
    forms::setPasswordChar(Text1);
    // Named from the caption, the only text the prompt shows.
    Text1->setAccessibleName(QStringLiteral("ﾊﾟｽﾜｰﾄﾞを入力して下さい"));
    Text1->setAccessibleDescription(QStringLiteral("Enter:確定 ESC:ｷｬﾝｾﾙ"));
    Text1->installEventFilter(this);
    Text1->setFocus();
}

Form3::~Form3() { forms::wipeBox(Text1); }

void Form3::Form_Load() { forms::centreOnScreen(this); }

bool Form3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress
        && forms::forwardKey(
            static_cast<QKeyEvent*>(event), [this](int& code, int shift) { Text1_KeyDown(code, shift); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

void Form3::Text1_KeyDown(int& keyCode, int /*shift*/)
{
    platform::processPendingEvents();
    if (keyCode == 13) {
        platform::wipe(InputKey);
        InputKey = typedPasswordOf(Text1);
        keyCode = 0;
        // Any password may be tried on a file that has one; the first run's becomes the record.
        store::PasswordCheck check = store::checkNewPassword(InputKey, store::fileFormat());
        if (!firstRun)
            check = {.empty = check.empty};
        if (refuseNewPassword(check)) {
            platform::wipe(InputKey);
            return;
        }
        forms::unload(this);
    } else if (keyCode == 27) {
        platform::wipe(InputKey);
        keyCode = 0;
        forms::unload(this);
    }
}

} // namespace memokura
