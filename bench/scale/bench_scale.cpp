// The program's own windows and handlers with 10,000 memos in the settings file, run in this
// process on the offscreen platform: start-up up to the shown main window, a delete of the
// first memo, an add and a password change. Dialogs are answered from inside their modal
// loops the way a user would fill them, message boxes through the forms layer's responder.
// Each iteration measures, beside the operation and in turns with it, the floor of the same
// moment: one read of the file's bytes (start-up) or one atomic write of them (the commands;
// for the password change also the cipher's re-key of every text); x_floor is the operation
// over it.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "crypt/modcrypt.h"
#include "dialogs/dialogs.h"
#include "mainwin/commands.h"
#include "mainwin/frmmain.h"
#include "memofile.h"
#include "platform/core/oncores.h"
#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/keys.h"
#include "store/rekey.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "support/floors.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::store;
using namespace benchfloor;
using memofile::filler;

namespace {

constexpr int Memos = 10000;
const QString Password = QStringLiteral("ベンチ用パスワード");
const QString OtherPassword = QStringLiteral("two-pass");

// The folder with the settings file of 10,000 memos: titles of 50 characters, bodies of 1,000.
struct MemoFile {
    QTemporaryDir dir;
    QString path = dir.path() + "/Memokura.ini";
    QByteArray original;

    MemoFile()
    {
        original = memofile::fileOf(memofile::fillerMemos(Memos, 50, 1000), Password)
            + memofile::locationOf(1200, 900);
    }
    void restore() const
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(original) != original.size()
            || !out.flush() || ::fsync(out.handle()) != 0)
            qFatal("cannot write the benchmark file");
        // Flushed here, outside the clock: its writeback would otherwise land in whichever of
        // the floor and the operation runs when the system gets to it.
        out.close();
        // As a start finds the file: saved when the last run ended, not a moment ago, which
        // the store would have to read twice to be sure of.
        const timespec lastRun[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
        if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), lastRun, 0) != 0)
            qFatal("cannot date the benchmark file");
        setIniPath(path); // also forgets what the store read before, as a new run would
    }
    QByteArray current() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

const MemoFile& memoFile()
{
    static MemoFile file;
    return file;
}

// Runs action on the next modal dialog once its loop runs, as a user answering it.
void answerNextModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

void pressEnter(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &press);
}

template <class W>
W* child(QWidget* form, const char* name)
{
    W* w = form->findChild<W*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// The main window of one run, started from the file as it is now.
struct Run {
    std::unique_ptr<frmMain> main;

    bool start()
    {
        main = std::make_unique<frmMain>();
        forms::setMainWindow(main.get());
        answerNextModal([](QWidget* prompt) {
            child<QLineEdit>(prompt, "Text1")->setText(Password);
            pressEnter(child<QLineEdit>(prompt, "Text1"));
        });
        return startUp(main.get()) && main->isVisible();
    }
    ~Run()
    {
        forms::setMainWindow(nullptr);
        main.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The shared loop, with the size of the file beside the ratio.
void measure(benchmark::State& state, const std::function<void()>& setup, const std::function<void()>& floor,
    const std::function<void()>& op, const std::function<bool()>& check)
{
    measureAgainstFloor(state, setup, floor, op, check);
    state.counters["file_MB"] = double(memoFile().original.size()) / 1e6;
}

void BM_StartUpToShownMainWindow(benchmark::State& state)
{
    const MemoFile& f = memoFile();
    std::unique_ptr<Run> run;
    measure(
        state,
        [&] {
            run.reset();
            f.restore();
        },
        [&] { readFloor(f.path); },
        [&] {
            run = std::make_unique<Run>();
            run->start();
        },
        [&] { return run->main->isVisible() && run->main->Combo1->count() == Memos; });
    run.reset();
}

// The commands run on a started window; the file is put back before each iteration.
struct CommandBench {
    const MemoFile& f = memoFile();
    std::unique_ptr<Run> run;
    void setup()
    {
        run.reset();
        f.restore();
        run = std::make_unique<Run>();
        if (!run->start())
            qFatal("start-up failed");
    }
    void floor() const { writeFloor(f.dir.path(), f.original); }
};

void BM_DeleteFirstMemo(benchmark::State& state)
{
    CommandBench b;
    forms::setResponder([](const QString&, forms::Buttons, forms::Icon) { return forms::Answer::Yes; });
    measure(
        state, [&] { b.setup(); }, [&] { b.floor(); },
        [&] {
            b.run->main->Combo1->setCurrentIndex(0);
            deleteSelected();
        },
        [&] {
            return b.run->main->Combo1->count() == Memos - 1
                && b.run->main->Combo1->itemText(0) == filler(50, 1);
        });
    forms::setResponder({});
}

void BM_AddMemo(benchmark::State& state)
{
    CommandBench b;
    measure(
        state, [&] { b.setup(); }, [&] { b.floor(); },
        [&] {
            answerNextModal([](QWidget* editor) {
                child<QLineEdit>(editor, "Text2")->setText(QStringLiteral("新しいメモ"));
                child<QPlainTextEdit>(editor, "Text1")->setPlainText(filler(1000, 7));
                child<QPushButton>(editor, "Command1")->click();
            });
            addNew();
        },
        [&] { return b.run->main->Combo1->count() == Memos + 1; });
}

// What a password change cannot do without beside the write: every stored text of the memos
// deciphered and enciphered again under the new password by the cipher alone, on the threads
// the store's re-key takes. On one core that pass over the 42 MB of cipher text costs more
// than the write itself, so the write alone is no floor for the change. The texts are fresh
// copies made before the clock starts.
struct RekeyFloor {
    std::vector<QByteArray> stored;
    std::vector<QByteArray> work;
    const crypt::PreparedKey oldKey{Password}, newKey{OtherPassword};

    RekeyFloor()
    {
        for (int n = 0; n < Memos; ++n) {
            stored.push_back(EncryptText(filler(50, n), Password).toLatin1());
            stored.push_back(EncryptText(filler(1000, n), Password).toLatin1());
        }
    }
    void prepare()
    {
        work.clear();
        for (const QByteArray& text : stored)
            work.emplace_back(text.constData(), text.size());
    }
    void run()
    {
        platform::forEachOnCores(
            work,
            [this](QByteArray& text) {
                if (!crypt::rekeyAsciiInPlace(text.data(), text.size(), oldKey, newKey))
                    qFatal("the floor's re-key failed");
            },
            store::RekeyThreads); // as the store's re-key
    }
};

void BM_PasswordChange(benchmark::State& state)
{
    CommandBench b;
    RekeyFloor rekey;
    std::vector<double> writeMs, rekeyMs, overWrite;
    measure(
        state,
        [&] {
            b.setup();
            rekey.prepare();
        },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            b.floor();
            const auto t1 = std::chrono::steady_clock::now();
            rekey.run();
            writeMs.push_back(seconds(t1 - t0) * 1e3);
            rekeyMs.push_back(seconds(std::chrono::steady_clock::now() - t1) * 1e3);
        },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            answerNextModal([](QWidget* dialog) {
                child<QLineEdit>(dialog, "Text1")->setText(Password);
                child<QLineEdit>(dialog, "Text2")->setText(OtherPassword);
                child<QPushButton>(dialog, "cmdOK")->click();
            });
            openPasswordChange();
            overWrite.push_back(seconds(std::chrono::steady_clock::now() - t0) * 1e3);
        },
        [&] {
            overWrite.back() /= writeMs.back();
            setIniPath(b.f.path);
            return memofile::storedPassword() == OtherPassword
                && memofile::readMemo(Memos - 1, OtherPassword).title == filler(50, Memos - 1);
        });
    state.counters["write_floor_ms"] = median(writeMs);
    state.counters["rekey_floor_ms"] = median(rekeyMs);
    // The change over the write alone, the figure's floor before the re-key was part of it.
    state.counters["x_write_floor"] = median(overWrite);
}

// The program's session in a process of its own, so that its memory is its alone: the
// process reports, on standard output, when its prompt is shown and its resident size
// (current and peak, from /proc) after start-up and after each command.

qint64 monotonicNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// VmRSS and VmHWM of this process in kB.
std::pair<long, long> residentKb()
{
    long rss = -1, hwm = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').first().toLong();
        }
    return {rss, hwm};
}

void reportMemory(const char* stage)
{
    const auto [rss, hwm] = residentKb();
    printf("memory %s %ld %ld\n", stage, rss, hwm);
    fflush(stdout);
}

// How far a session goes: to the prompt (as Esc ends it), the whole session, or straight
// from start-up to a password change, as a user who starts the program to change it does.
enum class Session { PromptOnly, Whole, PasswordOnly };

// The session as a user runs it: start-up with the password, delete the first memo, add a
// memo, change the password.
int runSession(const QString& path, Session session)
{
    const bool promptOnly = session == Session::PromptOnly;
    setIniPath(path);
    forms::setResponder([](const QString&, forms::Buttons, forms::Icon) { return forms::Answer::Yes; });
    auto main = std::make_unique<frmMain>();
    forms::setMainWindow(main.get());
    answerNextModal([promptOnly](QWidget* prompt) {
        printf("prompt %lld\n", static_cast<long long>(monotonicNs()));
        reportMemory("prompt");
        if (promptOnly)
            _exit(0);
        child<QLineEdit>(prompt, "Text1")->setText(Password);
        pressEnter(child<QLineEdit>(prompt, "Text1"));
    });
    if (!startUp(main.get()) || !main->isVisible())
        return 1;
    reportMemory("start-up");
    if (session == Session::Whole) {
        main->Combo1->setCurrentIndex(0);
        deleteSelected();
        reportMemory("delete");
        answerNextModal([](QWidget* editor) {
            child<QLineEdit>(editor, "Text2")->setText(QStringLiteral("新しいメモ"));
            child<QPlainTextEdit>(editor, "Text1")->setPlainText(filler(1000, 7));
            child<QPushButton>(editor, "Command1")->click();
        });
        addNew();
        reportMemory("add");
    }
    answerNextModal([](QWidget* dialog) {
        child<QLineEdit>(dialog, "Text1")->setText(Password);
        child<QLineEdit>(dialog, "Text2")->setText(OtherPassword);
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    openPasswordChange();
    reportMemory("password");
    return 0;
}

struct SessionReport {
    qint64 startNs = 0;
    qint64 promptNs = 0;
    std::map<QByteArray, std::pair<long, long>> memory; // stage -> (rss kB, peak kB)
};

SessionReport runSessionProcess(const QString& path, Session session)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--run-session"), path};
    if (session == Session::PromptOnly)
        args << QStringLiteral("--prompt-only");
    else if (session == Session::PasswordOnly)
        args << QStringLiteral("--password-only");
    SessionReport r;
    r.startNs = monotonicNs();
    p.start(QStringLiteral("/proc/self/exe"), args);
    if (!p.waitForFinished(120'000) || p.exitCode() != 0)
        qFatal("the session process failed");
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2 && f[0] == "prompt")
            r.promptNs = f[1].toLongLong();
        else if (f.size() == 4 && f[0] == "memory")
            r.memory[f[1]] = {f[2].toLong(), f[3].toLong()};
    }
    return r;
}

// Launch to the shown prompt with 10,000 memos in the file over the same launch with none,
// in turns, so that both see the same load; x_nofile is the median of the pairs' ratios.
void BM_LaunchToPrompt(benchmark::State& state)
{
    const MemoFile& f = memoFile();
    const QString none = f.dir.path() + "/none/Memokura.ini";
    std::vector<double> ratios, withFile, withoutFile;
    f.restore(); // a launch that stops at the prompt writes nothing
    bool fileFirst = true;
    for (auto _ : state) {
        // In turns, so that neither always runs right after the other.
        SessionReport a, b;
        if (fileFirst) {
            a = runSessionProcess(f.path, Session::PromptOnly);
            b = runSessionProcess(none, Session::PromptOnly);
        } else {
            b = runSessionProcess(none, Session::PromptOnly);
            a = runSessionProcess(f.path, Session::PromptOnly);
        }
        fileFirst = !fileFirst;
        withFile.push_back(double(a.promptNs - a.startNs) / 1e6);
        withoutFile.push_back(double(b.promptNs - b.startNs) / 1e6);
        ratios.push_back(withFile.back() / withoutFile.back());
        state.SetIterationTime(withFile.back() / 1e3);
    }
    state.counters["file_ms"] = median(withFile);
    state.counters["nofile_ms"] = median(withoutFile);
    state.counters["x_nofile"] = median(ratios);
}

// Resident memory of the session with 10,000 memos, in sizes of the file above the same
// session begun with no settings file: the peak over the whole session, and what is held
// after start-up and after each command.
void BM_SessionMemory(benchmark::State& state)
{
    const MemoFile& f = memoFile();
    const QString none = f.dir.path() + "/none2/Memokura.ini";
    QDir().mkpath(f.dir.path() + "/none2");
    const double fileKb = double(f.original.size()) / 1024;
    for (auto _ : state) {
        f.restore();
        const SessionReport a = runSessionProcess(f.path, Session::Whole);
        QFile::remove(none);
        const SessionReport b = runSessionProcess(none, Session::Whole);
        const double basePeak = double(b.memory.at("password").second);
        state.counters["baseline_MB"] = basePeak / 1024;
        state.counters["peak_MB"] = double(a.memory.at("password").second) / 1024;
        state.counters["peak_x_file"] = (double(a.memory.at("password").second) - basePeak) / fileKb;
        for (const char* stage : {"start-up", "delete", "add", "password"}) {
            const double held = double(a.memory.at(stage).first - b.memory.at(stage).first) / fileKb;
            state.counters[std::string("held_x_file_after_") + stage] = held;
        }
        state.counters["prompt_MB"] = double(a.memory.at("prompt").first) / 1024;
        state.SetIterationTime(double(a.promptNs - a.startNs) / 1e9);
    }
}

// A password change straight after start-up, as a user who starts the program to change it
// does: what is held after it, in sizes of the file above the same with no settings file.
void BM_PasswordChangeMemory(benchmark::State& state)
{
    const MemoFile& f = memoFile();
    const QString none = f.dir.path() + "/none3/Memokura.ini";
    QDir().mkpath(f.dir.path() + "/none3");
    const double fileKb = double(f.original.size()) / 1024;
    for (auto _ : state) {
        f.restore();
        const SessionReport a = runSessionProcess(f.path, Session::PasswordOnly);
        QFile::remove(none);
        const SessionReport b = runSessionProcess(none, Session::PasswordOnly);
        state.counters["held_MB"] = double(a.memory.at("password").first) / 1024;
        state.counters["baseline_MB"] = double(b.memory.at("password").first) / 1024;
        state.counters["held_x_file"] =
            double(a.memory.at("password").first - b.memory.at("password").first) / fileKb;
        state.SetIterationTime(double(a.promptNs - a.startNs) / 1e9);
    }
}

// Opening the title list's drop-down, as Alt+Down does, until it is painted, then closing it:
// with 10,000 titles of 50 characters over the same with 10, in turns; x_small is the median
// of the turns' ratios. An open takes a few milliseconds, which one wake-up of another
// process on the core can double, so a turn opens each three times, one after the other,
// and keeps each one's fastest. The first open of each lays its list out once, outside the
// clock.
void BM_OpenDropDown(benchmark::State& state)
{
    auto windowWith = [](int titles) {
        auto main = std::make_unique<frmMain>();
        QStringList list;
        for (int n = 0; n < titles; ++n)
            list << filler(50, n);
        main->Combo1->addItems(list);
        main->Combo1->setCurrentIndex(titles / 2);
        main->show();
        return main;
    };
    std::unique_ptr<frmMain> small = windowWith(10), large = windowWith(Memos);
    auto open = [](frmMain& main) {
        const qint64 t = monotonicNs();
        main.Combo1->showPopup();
        main.Combo1->view()->window()->repaint();
        QApplication::processEvents();
        const double ms = double(monotonicNs() - t) / 1e6;
        if (!main.Combo1->view()->window()->isVisible())
            qFatal("the drop-down did not open");
        main.Combo1->hidePopup();
        QApplication::processEvents();
        return ms;
    };
    open(*small);
    open(*large);
    std::vector<double> ratios, largeMs, smallMs;
    bool largeFirst = true;
    for (auto _ : state) {
        double a = 1e9, b = 1e9;
        for (int round = 0; round < 3; ++round) {
            if (largeFirst) {
                a = std::min(a, open(*large));
                b = std::min(b, open(*small));
            } else {
                b = std::min(b, open(*small));
                a = std::min(a, open(*large));
            }
            largeFirst = !largeFirst;
        }
        largeMs.push_back(a);
        smallMs.push_back(b);
        ratios.push_back(a / b);
        state.SetIterationTime(a / 1e3);
    }
    state.counters["memos10000_ms"] = median(largeMs);
    state.counters["memos10_ms"] = median(smallMs);
    state.counters["x_small"] = median(ratios);
    forms::setMainWindow(nullptr);
}

// 21 turns each: a flush of the file takes from 30 ms to a second on a disk others write to,
// and nine left the median at the mercy of two or three slow ones.
BENCHMARK(BM_StartUpToShownMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_DeleteFirstMemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_AddMemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_PasswordChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_LaunchToPrompt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_SessionMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PasswordChangeMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenDropDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform says at every start that it has no window masks and no raise;
    // the table is easier to read without it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg || !text.startsWith(QLatin1String("This plugin does not support")))
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    // Looked at before Qt sees the arguments, which takes some of them for itself.
    const bool session = argc >= 3 && QByteArrayView(argv[1]) == "--run-session";
    const QByteArrayView how = session && argc >= 4 ? QByteArrayView(argv[3]) : QByteArrayView();
    const Session kind = how == "--prompt-only" ? Session::PromptOnly
        : how == "--password-only"              ? Session::PasswordOnly
                                                : Session::Whole;
    const QString sessionPath = session ? QString::fromLocal8Bit(argv[2]) : QString();
    QApplication app(argc, argv);
    forms::setUpApplication(app);
    if (session)
        return runSession(sessionPath, kind);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
