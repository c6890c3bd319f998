// The program's own windows and handlers with 10,000 memos in the settings file, run in this
// process on the offscreen platform: start-up up to the shown main window, a delete of the
// first memo, an add and a password change. Dialogs are answered from inside their modal
// loops the way a user would fill them, message boxes through the forms layer's responder.
// Each iteration first measures the floor of the same moment, one read of the file's bytes
// (start-up) or one atomic write of them (the commands); x_floor is the operation over it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "support/floors.h"
#include "dialogs/dialogs.h"
#include "mainwin/commands.h"
#include "mainwin/frmmain.h"
#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"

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
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(original) != original.size())
            qFatal("cannot write the benchmark file");
        out.close();
        // As a start finds the file: saved when the last run ended, not a moment ago, which
        // the store would have to read twice to be sure of.
        const timespec lastRun[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
        if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), lastRun, 0) != 0)
            qFatal("cannot date the benchmark file");
        setIniPath(path);   // also forgets what the store read before, as a new run would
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
        state, [&] { run.reset(); f.restore(); }, [&] { readFloor(f.path); },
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
            deleteMemo();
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
            addMemo();
        },
        [&] { return b.run->main->Combo1->count() == Memos + 1; });
}

void BM_PasswordChange(benchmark::State& state)
{
    CommandBench b;
    measure(
        state, [&] { b.setup(); }, [&] { b.floor(); },
        [&] {
            answerNextModal([](QWidget* dialog) {
                child<QLineEdit>(dialog, "Text1")->setText(Password);
                child<QLineEdit>(dialog, "Text2")->setText(OtherPassword);
                child<QPushButton>(dialog, "cmdOK")->click();
            });
            showPasswordChange();
        },
        [&] {
            setIniPath(b.f.path);
            return memofile::storedPassword() == OtherPassword
                && memofile::readMemo(Memos - 1, OtherPassword).title == filler(50, Memos - 1);
        });
}

BENCHMARK(BM_StartUpToShownMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteFirstMemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddMemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasswordChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
    QApplication app(argc, argv);
    forms::setUpApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
