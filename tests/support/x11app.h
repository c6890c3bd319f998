#pragma once
// Driving the real program under an X server: a folder of its own that keeps the copy of the
// binary and its settings file across runs, xdotool for keys and the mouse, the program's
// windows as xwininfo reports them, the clipboard and screenshots of the whole screen.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x11app {

inline QString run(const QString& program, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

inline void pause(int ms) { QThread::msleep(ms); }

// Polls until check holds; false if it never did. A guard against hanging, not a timing check.
inline bool waitFor(const std::function<bool()>& check, int patienceMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!check()) {
        if (clock.elapsed() > patienceMs)
            return check();
        pause(50);
    }
    return true;
}

// Keys one at a time with a gap: the prompt and the password change let waiting events run
// inside their handlers, and keys sent in a burst can then arrive out of order.
inline void typeSlowly(const QString& text)
{
    xdotool({"type", "--delay", "70", text});
    pause(100);
}

// Text with line breaks: xdotool types "\n" as nothing a text box takes, so each break is
// the Return key.
inline void typeLines(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            xdotool({"key", "Return"});
        typeSlowly(lines[i]);
    }
}

inline void key(const QString& keys)
{
    xdotool({"key", "--delay", "80", keys});
    pause(150);
}

inline void moveTo(QPoint at)
{
    xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    pause(80);
}

inline void click(QPoint at, int button = 1)
{
    moveTo(at);
    xdotool({"click", QString::number(button)});
    pause(150);
}

inline void drag(QPoint from, QPoint by)
{
    moveTo(from);
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        moveTo(from + by * step / 10);
    pause(150);
    xdotool({"mouseup", "1"});
    pause(150);
}

struct XWindow {
    QString id;
    QString name;
    QRect rect;   // client area on the screen
};

inline XWindow describe(const QString& id)
{
    XWindow w{id, xdotool({"getwindowname", id}), {}};
    const QString info = run(QStringLiteral("xwininfo"), {"-id", id});
    auto field = [&](const char* label) {
        const auto m = QRegularExpression(QString::fromLatin1(label) + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    w.rect = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                   field("Height"));
    return w;
}

inline QString activeWindow() { return xdotool({"getactivewindow"}); }

// The whole screen as a PNG, so a shot shows a window with what lies around it.
inline bool screenshot(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    run(QStringLiteral("import"), {"-window", "root", path});
    return QFile::exists(path);
}

// The text the CLIPBOARD selection holds now, as UTF-8; empty when nobody owns it.
inline QString clipboardText()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return {};
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom target = XInternAtom(dpy, "MEMOKURA_TEST_PASTE", False);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, target, w, CurrentTime);
    XFlush(dpy);
    QString out;
    XEvent ev;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
            pause(20);
            continue;
        }
        if (ev.xselection.property != None) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, w, target, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success && data) {
                out = QString::fromUtf8(reinterpret_cast<char*>(data), qsizetype(count));
                XFree(data);
            }
        }
        break;
    }
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
    return out;
}

// The focused text box's whole text, copied through the clipboard as a user would.
inline QString copyFocusedText()
{
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    return clipboardText();
}

// Replaces the focused text box's text with lines typed in, and reads it back through the
// clipboard. A character that needs a key xdotool binds on the fly is now and then lost
// when the program looks the key up before the new binding reaches it; such a box is typed
// again. False when the box never held the lines.
inline bool typeIntoBox(const QStringList& lines)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        key(QStringLiteral("ctrl+a"));
        typeLines(lines);
        if (copyFocusedText() == lines.join(QLatin1Char('\n'))) {
            key(QStringLiteral("ctrl+End"));   // the shot shows the text, not a selection
            return true;
        }
    }
    return false;
}

// The program's folder: a copy of the binary with its settings file beside it, kept across
// the runs of one test.
class Folder {
public:
    Folder()
    {
        QFile::copy(QStringLiteral(MEMOKURA_BINARY), binary());
        QFile::setPermissions(binary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_dir.path(); }
    QString binary() const { return m_dir.filePath(QStringLiteral("memokura")); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Memokura.ini")); }
    QByteArray ini() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const QByteArray& content) const
    {
        QFile f(iniPath());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
    }

private:
    QTemporaryDir m_dir;
};

// One run of the program from a folder.
class Program {
public:
    explicit Program(const Folder& folder, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // On a fresh X server the first key xdotool sends can be lost; spend it on a Shift.
        xdotool({"key", "shift"});
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(folder.binary(), {});
        m_process.waitForStarted(10000);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int ms = 10000) { return !running() || m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }

    std::vector<XWindow> windows() const
    {
        std::vector<XWindow> out;
        if (!running())
            return out;
        const QString ids = xdotool({"search", "--onlyvisible", "--pid",
                                     QString::number(m_process.processId())});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            out.push_back(describe(id));
        return out;
    }
    std::optional<XWindow> find(const std::function<bool(const XWindow&)>& match) const
    {
        for (const XWindow& w : windows())
            if (match(w))
                return w;
        return std::nullopt;
    }
    std::optional<XWindow> waitForWindow(const std::function<bool(const XWindow&)>& match,
                                         int patienceMs = 15000) const
    {
        std::optional<XWindow> found;
        waitFor([&] { return (found = find(match)).has_value(); }, patienceMs);
        return found;
    }
    bool waitUntilGone(const QString& id, int patienceMs = 15000) const
    {
        return waitFor([&] { return !find([&](const XWindow& w) { return w.id == id; }); }, patienceMs);
    }
    // Activates the window and waits until it has the keyboard, so typed keys reach it.
    static void focus(const XWindow& w)
    {
        xdotool({"windowactivate", "--sync", w.id});
        waitFor([&] { return activeWindow() == w.id; }, 3000);
        pause(150);
    }

    static bool isPrompt(const XWindow& w) { return w.name.startsWith(QStringLiteral("Memokura：")); }

    // Types the password into the prompt and presses Enter. A prompt that did not have the
    // keyboard yet when the keys came is cleared and typed into once more.
    void answerPrompt(const QString& password, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto prompt = waitForWindow(isPrompt);
            if (!prompt)
                return;
            focus(*prompt);
            key(QStringLiteral("ctrl+a BackSpace"));
            typeSlowly(password);
            key(QStringLiteral("Return"));
            if (waitFor(done, 5000))
                return;
        }
    }

private:
    QProcess m_process;
};

} // namespace x11app
