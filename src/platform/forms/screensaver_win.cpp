#include "platform/forms/screensaver.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include <windows.h>
#include <wtsapi32.h>

namespace memokura::forms {

namespace {

// The lock of the Windows session stands for the screen saver: WTSRegisterSessionNotification
// sends WM_WTSSESSION_CHANGE to a window of ours, which a hidden window of its own receives.
class SessionLockWatch : public QAbstractNativeEventFilter {
public:
    std::function<void()> started;
    HWND hwnd = nullptr;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd == hwnd && msg->message == WM_WTSSESSION_CHANGE && msg->wParam == WTS_SESSION_LOCK
            && started)
            started();
        return false;
    }
};

} // namespace

void watchScreenSaver(std::function<void()> started)
{
    static SessionLockWatch* watch = nullptr;
    if (watch) {
        watch->started = std::move(started);
        return;
    }
    // Never shown; it lives as long as the application.
    auto* window = new QWindow;
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [window] { delete window; });
    const HWND hwnd = reinterpret_cast<HWND>(window->winId());
    if (!WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION))
        return;
    watch = new SessionLockWatch;
    watch->hwnd = hwnd;
    watch->started = std::move(started);
    QCoreApplication::instance()->installNativeEventFilter(watch);
}

} // namespace memokura::forms
