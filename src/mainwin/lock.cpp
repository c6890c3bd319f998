#include "mainwin/lock.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "dialogs/dialogs.h"
#include "dialogs/frmedit.h"
#include "dialogs/runstate.h"
#include "mainwin/filewatch.h"
#include "mainwin/frmmain.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "platform/forms/screensaver.h"
#include "platform/x11/idletime.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/wording.h"

namespace memokura {

namespace {

// The program's own keyboard and mouse input, for a display that cannot tell its idle time.
class InputWatch : public QObject {
public:
    InputWatch() { sinceInput.start(); }
    QElapsedTimer sinceInput;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::Wheel: sinceInput.restart(); break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Lock {
    qint64 thresholdMs = 0; // 0: the lock is off
    bool locked = false;
    bool asking = false;
    int selected = -1;
    store::PickedMemo picked; // the selected memo as stored: found again wherever it moved
    QPointer<frmEdit> suspendedEditor;
    QPointer<QTimer> timer;
    InputWatch* input = nullptr;
    std::function<UnlockAnswer()> prompt;
    std::function<std::optional<qint64>()> idleSource;
};

Lock& lock()
{
    static Lock l;
    return l;
}

qint64 idleMs()
{
    Lock& l = lock();
    if (l.idleSource)
        if (const std::optional<qint64> idle = l.idleSource())
            return *idle;
    if (const std::optional<qint64> idle = x11::displayIdleMs())
        return *idle;
    return l.input->sinceInput.elapsed();
}

// The next look at the idle time: when the threshold would be reached if nobody moves.
void scheduleCheck(qint64 idle)
{
    Lock& l = lock();
    if (l.timer && l.thresholdMs > 0 && !l.locked)
        l.timer->start(int(qBound<qint64>(100, l.thresholdMs - idle, l.thresholdMs)));
}

// Windows that may show memo text or act on the key: a view closes, an update or an add is
// taken off the screen with what was typed, every other dialog is cancelled.
void clearTheScreen()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    if (frmMain* main = mainForm())
        main->Combo1->hidePopup();
    if (frmEdit* editor = loadedEditor()) {
        if (EditMode == QLatin1String("EDIT") || EditMode == QLatin1String("ADD")) {
            lock().suspendedEditor = editor;
            forms::suspendModal(editor);
        } else {
            unloadEditor();
        }
    }
    unloadPasswordChange();
    unloadVersionBox();
    // A box may name a title (the delete's question); No is the answer that changes nothing.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->done(QMessageBox::No);
}

} // namespace

void setUnlockPrompt(std::function<UnlockAnswer()> prompt) { lock().prompt = std::move(prompt); }

void startAutoLock(int minutes)
{
    Lock& l = lock();
    l.locked = false;
    l.asking = false;
    l.selected = -1;
    l.picked = {};
    l.suspendedEditor.clear();
    l.thresholdMs = qint64(minutes) * 60 * 1000;
#ifdef MEMOKURA_TEST_SEAMS
    // Test seam, in test builds only: the real-window tests wait seconds, not minutes.
    if (minutes > 0 && qEnvironmentVariableIsSet("MEMOKURA_TEST_AUTOLOCK_SECONDS"))
        l.thresholdMs = qEnvironmentVariableIntValue("MEMOKURA_TEST_AUTOLOCK_SECONDS") * qint64(1000);
#endif
    if (!l.input) {
        l.input = new InputWatch;
        l.input->setParent(qApp);
        qApp->installEventFilter(l.input);
    }
    if (!l.timer) {
        l.timer = new QTimer(qApp);
        l.timer->setSingleShot(true);
        QObject::connect(l.timer, &QTimer::timeout, [] { checkIdle(); });
    }
    l.timer->stop();
    if (l.thresholdMs <= 0)
        return;
    l.input->sinceInput.restart();
    forms::watchScreenSaver(&screenSaverStarted);
    scheduleCheck(idleMs());
}

bool isLocked() { return lock().locked; }

void checkIdle()
{
    Lock& l = lock();
    if (l.thresholdMs <= 0 || l.locked)
        return;
    const qint64 idle = idleMs();
    if (idle >= l.thresholdMs)
        lockNow();
    else
        scheduleCheck(idle);
}

void screenSaverStarted()
{
    if (lock().thresholdMs > 0)
        lockNow();
}

namespace {

void lockTheStrip()
{
    Lock& l = lock();
    frmMain* main = mainForm();
    l.locked = true;
    if (l.timer)
        l.timer->stop();
    l.selected = main->Combo1->currentIndex();
    l.picked = selectedAsStored();
    clearTheScreen();
    main->Combo1->clear();
    main->entrySlots.clear();
    main->Combo1->setPlaceholderText(QStringLiteral("ロック中"));
    forms::forgetSecret();
    store::closeStore();
    platform::wipe(MemoKey);
}

} // namespace

void lockNow()
{
    Lock& l = lock();
    frmMain* main = mainForm();
    if (l.locked || l.thresholdMs <= 0 || !main || !main->isVisible())
        return;
    // The delete's pack lets events run inside its save; the key goes once the save is done.
    if (store::StoreScope::anyOpen()) {
        QTimer::singleShot(10, [] { lockNow(); });
        return;
    }
    lockTheStrip();
}

void lockUntilPasswordAgain()
{
    frmMain* main = mainForm();
    if (lock().locked || !main || store::StoreScope::anyOpen())
        return;
    lockTheStrip();
}

bool unlock()
{
    Lock& l = lock();
    if (!l.locked)
        return true;
    if (l.asking || !l.prompt)
        return false;
    l.asking = true;
    UnlockAnswer answer = l.prompt();
    l.asking = false;
    if (!l.locked) // the program ended meanwhile, in a test's stand-in for the end
        return false;
    if (answer.kind == UnlockAnswer::Kind::Wrong)
        forms::msgBox(store::wrongPasswordText());
    if (answer.kind != UnlockAnswer::Kind::Opened)
        return false;

    l.locked = false;
    MemoKey = std::move(answer.memoKey);
    if (frmMain* main = mainForm()) {
        main->Combo1->setPlaceholderText(QString());
        LoadTitleList();
        // The file may have changed while locked: the same memo, wherever it lies now.
        if (const int same = indexOfStored(l.picked); same >= 0)
            main->Combo1->setCurrentIndex(same);
        else if (l.selected >= 0 && l.selected < main->Combo1->count())
            main->Combo1->setCurrentIndex(l.selected);
        l.picked = {};
    }
    // A lock for a changed file can come before the lock was ever armed.
    if (l.input) {
        l.input->sinceInput.restart();
        scheduleCheck(idleMs());
    }
    if (QPointer<frmEdit> editor = l.suspendedEditor) {
        l.suspendedEditor.clear();
        forms::resumeModal(editor);
    }
    return true;
}

bool lockStopsCommand()
{
    if (!isLocked())
        return false;
    unlock();
    return true;
}

void setIdleSource(std::function<std::optional<qint64>()> source) { lock().idleSource = std::move(source); }

} // namespace memokura
