#include "platform/forms/screensaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>

namespace memokura::forms {

namespace {

class ScreenSaverWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void()> started;

public Q_SLOTS:
    void activeChanged(bool active)
    {
        if (active && started)
            started();
    }
};

} // namespace

void watchScreenSaver(std::function<void()> started)
{
    static ScreenSaverWatch* watch = nullptr;
    if (watch) {
        watch->started = std::move(started);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    watch = new ScreenSaverWatch(QCoreApplication::instance());
    watch->started = std::move(started);
    // Any sender and any path: desktops emit it from their own object paths.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        bus.connect(QString(), QString(), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"),
            watch, SLOT(activeChanged(bool)));
}

} // namespace memokura::forms

#include "screensaver.moc"
