/*
 * Subscribes one QObject to the ActiveChanged signals of two screen saver interfaces on the
 * session bus; its slot turns those carrying true into calls of the given function.
 */
#include "platform/forms/screensaver_system.h"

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
        // The signal also comes with false when the saver ends, which must not count as a start.
        if (active && started)
            started();
    }
};

} // namespace

bool syssaver::startWatch(std::function<void()> started)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The application object owns the watch, so it outlives this call.
    auto* watch = new ScreenSaverWatch(QCoreApplication::instance());
    watch->started = std::move(started);
    // Any sender and any path: desktops emit it from their own object paths.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        bus.connect(QString(), QString(), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"),
            watch, SLOT(activeChanged(bool)));
    // Tells only that the bus was reached; watchScreenSaver then never connects a second watch,
    // which would double each call.
    return true;
}

} // namespace memokura::forms

#include "screensaver_dbus.moc"
