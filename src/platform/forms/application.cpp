#include "platform/forms/application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <cstdio>
#include <cstdlib>
#else
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/core/translation.h"
#include "platform/forms/controls.h"

// The pictures live in a static library, so they must be registered by hand.
static void registerResources() { Q_INIT_RESOURCE(resources); }

namespace memokura::forms {

namespace {

#ifndef Q_OS_WIN
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
#endif

// The session manager's end of the session arrives as a quit of the application, which
// would leave the event loop without the program's own exit.
class QuitToRequest : public QObject {
public:
    explicit QuitToRequest(std::function<void()> request) : QObject(qApp), m_request(std::move(request)) { }

    void request() { m_request(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            m_request();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_request;
};

} // namespace

namespace {

bool g_makingApplication = false;
QtMessageHandler g_previousHandler = nullptr;

void say(const QString& text)
{
    const QByteArray utf8 = (text + u'\n').toUtf8();
#ifdef Q_OS_WIN
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
#else
    [[maybe_unused]] const ssize_t n = ::write(2, utf8.constData(), size_t(utf8.size()));
#endif
}

// The toolkit's abort when no platform plugin starts (a display named but not there) becomes
// a plain message and status 1.
void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg || !g_makingApplication) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
    } else {
        const QString display = qEnvironmentVariable("DISPLAY");
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        say(QStringLiteral("Memokura: 画面に接続できませんでした（DISPLAY=%1、WAYLAND_DISPLAY=%2）。"
                           "デスクトップの中から起動して下さい。")
                .arg(display, wayland));
#ifdef Q_OS_WIN
        std::_Exit(1);
#else
        ::_exit(1);
#endif
    }
}

} // namespace

bool windowSystemAvailable(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // Windows always has its window system; only a platform chosen by hand could be missing,
    // and the toolkit's own message says so.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    g_makingApplication = true;
    g_previousHandler = qInstallMessageHandler(onToolkitMessage);
    return true;
#endif
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            platforms = argv[i + 1];
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Unset, the toolkit takes X or Wayland, whichever the session offers.
    bool available = platforms.isEmpty() && (x || wayland);
    // A list tried in order, each name with options after a colon: "wayland;xcb:opt".
    for (const QByteArray& entry : platforms.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.first(colon)).trimmed();
        if (name.isEmpty())
            continue;
        if (name == "xcb")
            available = available || x;
        else if (name.startsWith("wayland"))
            available = available || wayland;
        else
            available = true; // offscreen, minimal, vnc, eglfs, linuxfb: no display needed
    }
    if (!available) {
        say(QStringLiteral("Memokura: 画面がありません。環境変数 DISPLAY（X）も WAYLAND_DISPLAY（Wayland）も"
                           "設定されていません。デスクトップの中から起動して下さい。"));
        return false;
    }
    g_makingApplication = true;
    g_previousHandler = qInstallMessageHandler(onToolkitMessage);
    return true;
}

void chooseWindowSystem()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void setUpApplication(QApplication& app)
{
    if (g_makingApplication) {
        g_makingApplication = false;
        qInstallMessageHandler(g_previousHandler);
    }
    registerResources();
    app.setApplicationName(QStringLiteral("Memokura"));
    app.setApplicationDisplayName(QString());
    // The program ends only by its own exits, never because a dialog was the last window.
    app.setQuitOnLastWindowClosed(false);

    platform::installQtTranslation();

    // The forms ask for the Japanese Windows families; map them to the IPA fonts.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
        {QStringLiteral("Nimbus Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    app.setFont(font);
    if (!programIcon().isNull())
        app.setWindowIcon(programIcon());
}

void onSessionEnd(std::function<void()> request)
{
    auto* quit = new QuitToRequest(std::move(request));
    qApp->installEventFilter(quit);
#ifdef Q_OS_WIN
    // Windows ends a session through the window messages the toolkit turns into that quit;
    // it sends no signals.
#else
    if (g_signalPipe[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, quit);
    QObject::connect(notifier, &QSocketNotifier::activated, quit, [quit] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) { }
        quit->request();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}

} // namespace memokura::forms
