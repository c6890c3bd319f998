// The real program, its own binary under an X server with a window manager (scripts/with-xvfb),
// driven as a user drives it: the password typed at the prompt, the password change picked
// from the safe's menu and filled in key by key. What it holds after the change, read from
// /proc, with 10,000 memos in its file over the same with one memo, in sizes of the file.
#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <chrono>
#include <optional>
#include <sys/stat.h>

#include "memofile.h"
#include "x11app.h"

using namespace x11app;

namespace {

const QString Password = QStringLiteral("bench-pass");
const QString NewPassword = QStringLiteral("bench-next");

bool isPasswordChange(const XWindow& w) { return w.role == QStringLiteral("frmLogin"); }
bool isMessage(const XWindow& w) { return w.name == "Memokura" && w.role.isEmpty(); }

// A field of /proc/PID/status in kB, or -1.
long statusKb(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// User and system time so far, in clock ticks.
long long processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the name, which may hold spaces, from the third (state) on.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1;
}

// The file as a save leaves it: a new inode (the save renames a new file over it) or time.
struct Stamp {
    ino_t inode = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const
    {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Stamp stampOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim};
}

struct Held {
    long rssKb = -1;
    long peakKb = -1;
    double loginMs = 0;
};

// One run: log in, change the password from the safe's menu, and read what the process holds
// once the change is saved, its dialog has closed and the process has gone idle.
std::optional<Held> passwordChangeHeld(const QByteArray& file, QString* why)
{
    Folder folder;
    folder.writeIni(file);
    Program app(folder);
    const auto loginStart = std::chrono::steady_clock::now();
    const std::optional<XWindow> main = app.logIn(Password);
    if (!main) {
        *why = QStringLiteral("no main window after the login");
        return std::nullopt;
    }
    Held held;
    held.loginMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loginStart).count();
    const Stamp before = stampOf(folder.iniPath());
    // The menu's fifth entry, as the right button on the safe opens it.
    const QPoint safe = main->rect.topLeft() + QPoint(20, 16);
    moveTo(safe);
    xdotool({"click", "3"});
    if (!app.waitForWindow([&](const XWindow& w) { return w.id != main->id && w.rect.topLeft() == safe; })) {
        *why = QStringLiteral("no menu on the safe");
        return std::nullopt;
    }
    for (int i = 0; i < 5; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    const std::optional<XWindow> dialog = app.waitForWindow(isPasswordChange);
    if (!dialog || !Program::focus(*dialog)) {
        *why = QStringLiteral("the password change did not open with the focus");
        return std::nullopt;
    }
    spareKey();
    typeSlowly(Password);
    key(QStringLiteral("Tab"));
    typeSlowly(NewPassword);
    key(QStringLiteral("Return"));
    // Saved, the dialog closed, and nothing left for the process to do.
    if (!waitFor([&] { return app.find(isMessage) || !(stampOf(folder.iniPath()) == before); }, 60000)
        || app.find(isMessage)) {
        *why = QStringLiteral("the change was not saved (a key lost?)");
        return std::nullopt;
    }
    if (!app.waitUntilGone(dialog->id, 60000)) {
        *why = QStringLiteral("the dialog stayed open");
        return std::nullopt;
    }
    long long last = processorTicks(app.pid());
    waitFor([&] {
        const long long now = processorTicks(app.pid());
        return std::exchange(last, now) == now;
    });
    held.rssKb = statusKb(app.pid(), "VmRSS:");
    held.peakKb = statusKb(app.pid(), "VmHWM:");
    app.kill();
    return held;
}

void BM_RealPasswordChangeMemory(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display with a window manager: scripts/with-xvfb");
        return;
    }
    const QByteArray large =
        memofile::fileOf(memofile::fillerMemos(10000, 50, 1000), Password) + memofile::locationOf(1200, 900);
    const QByteArray small =
        memofile::fileOf(memofile::fillerMemos(1, 50, 1000), Password) + memofile::locationOf(1200, 900);
    for (auto _ : state) {
        QString why;
        const std::optional<Held> a = passwordChangeHeld(large, &why);
        const std::optional<Held> b = a ? passwordChangeHeld(small, &why) : std::nullopt;
        if (!a || !b) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        state.counters["held_MB"] = double(a->rssKb) / 1024;
        state.counters["baseline_MB"] = double(b->rssKb) / 1024;
        state.counters["peak_MB"] = double(a->peakKb) / 1024;
        state.counters["file_MB"] = double(large.size()) / (1 << 20);
        state.counters["held_x_file"] = double(a->rssKb - b->rssKb) * 1024 / double(large.size());
        state.SetIterationTime(a->loginMs / 1e3);
    }
}

} // namespace

BENCHMARK(BM_RealPasswordChangeMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
