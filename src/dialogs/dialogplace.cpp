#include "dialogs/dialogplace.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/forms.h"

namespace memokura {

namespace {

// The window manager frames a window only when it maps it; the first exposure after that is
// the first moment the outer size is known, so the centring is done once more then.
class RecentreOnFrame : public QObject {
public:
    explicit RecentreOnFrame(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_dialog
            && m_dialog->frameGeometry().size() != m_dialog->size()) {
            CentreOnScreen(m_dialog);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
};

} // namespace

void CentreOnScreen(QWidget* dialog)
{
    const QRect outer = dialog->frameGeometry();
    const int left = forms::centred(forms::screenWidth(), forms::twips(outer.width()));
    const int top = forms::centred(forms::screenHeight(), forms::twips(outer.height()));
    dialog->move(forms::pixels(left), forms::pixels(top));
}

void CentreWhenShown(QWidget* dialog)
{
    CentreOnScreen(dialog);
    if (QWindow* window = dialog->windowHandle())
        window->installEventFilter(new RecentreOnFrame(dialog));
}

} // namespace memokura
