#include "mainwin/filewatch.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <utility>

#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "platform/core/filestamp.h"
#include "platform/core/instancelock.h"
#include "platform/core/paths.h"
#include "platform/forms/forms.h"
#include "store/memos.h"
#include "store/settings.h"

namespace memokura {
namespace {

// A sync client's rename or an editor's writes come as a burst of notifications: the list
// follows once the file has been quiet this long, well within a second of the change.
constexpr int SettleMs = 200;

// The selected memo as the file held it when it was picked; nothing when none was.
using Selection = std::optional<store::SelectedMemo>;

struct Watch {
    QFileSystemWatcher* watcher = nullptr;
    QTimer* timer = nullptr;
    QString path;
    platform::FileStamp seen; // of the file at the last notification
    quint64 watchedDevice = 0;
    quint64 watchedInode = 0; // the file the watch is on: a rename over it is another inode
    QPointer<frmMain> form; // whose selection is followed
    Selection selection;
    int refilling = 0;
    bool recheck = false; // the list was not refilled: its file's record is not the one in force
    bool lockLost = false; // another process took the file that replaced this one's
    bool lockLostUntold = false;
    WatchCounts counts;
};

Watch& watch()
{
    static Watch w;
    return w;
}

int slotOf(const frmMain* form, int index)
{
    return index < form->entrySlots.size() ? form->entrySlots[index] : index;
}

// The folder and the file; for a link, also the folder of the real file, where a sync client
// renames. The file is watched anew whenever it is another inode than the one watched.
void watchPaths()
{
    Watch& w = watch();
    QStringList folders{QFileInfo(w.path).absolutePath()};
    const QByteArray real = platform::realPath(platform::nativePath(w.path));
    if (!real.isEmpty())
        folders << platform::pathFromNative(platform::parentOf(real));
    for (const QString& folder : folders)
        if (!w.watcher->directories().contains(folder) && QFileInfo(folder).isDir())
            w.watcher->addPath(folder);
    const platform::FileStamp now = platform::currentStamp(w.path);
    const bool watched = w.watcher->files().contains(w.path);
    if (now.size < 0) {
        // Gone for now: the folder's watch sees it come back.
        if (watched)
            w.watcher->removePath(w.path);
        return;
    }
    if (watched && now.device == w.watchedDevice && now.inode == w.watchedInode)
        return;
    if (watched)
        w.watcher->removePath(w.path);
    w.watcher->addPath(w.path);
    w.watchedDevice = now.device;
    w.watchedInode = now.inode;
}

// What is selected now, read from the file only while it is still the one the list shows.
void noteSelection()
{
    Watch& w = watch();
    w.selection = {};
    frmMain* form = w.form;
    if (!form || w.refilling || isLocked())
        return;
    QComboBox* list = form->Combo1;
    const int index = list->currentIndex();
    if (index < 0)
        return;
    store::SelectedMemo& selected = w.selection.emplace();
    selected.title = list->itemText(index);
    for (int i = 0; i < index; ++i)
        selected.rank += list->itemText(i) == selected.title;
    if (store::fileGeneration() != form->listGeneration)
        return;
    store::PickedMemo picked = store::pickMemo(slotOf(form, index));
    // Read from another file than the list's, it could be another memo.
    if (store::fileGeneration() == form->listGeneration)
        selected.stored = std::move(picked);
}

// The list as it shows now, each entry with its slot.
QList<store::ListEntry> entriesOf(const frmMain* form)
{
    QList<store::ListEntry> entries;
    entries.reserve(form->Combo1->count());
    for (int i = 0; i < form->Combo1->count(); ++i)
        entries.append({slotOf(form, i), form->Combo1->itemText(i)});
    return entries;
}

void showChangedRecord(store::RecordInForce state)
{
    forms::msgBox(
        (state == store::RecordInForce::Changed
                ? QStringLiteral("パスワードがほかの場所で変更されたのでロックしました。\n"
                                 "新しいパスワードを入力して下さい。\n")
                : QStringLiteral("設定ファイルからパスワードの記録がなくなったのでロックしました。\n"))
            + store::iniPath(),
        forms::Buttons::Ok, forms::Icon::Stop);
}

void followSettledChange()
{
    Watch& w = watch();
    watchPaths();
    // Another writer's rename leaves this process's lock on the file it replaced, and a link
    // pointed elsewhere leads to a file not locked yet: the lock follows. Where another process
    // took that file first, every save refuses; the user hears it once, and again only after
    // the lock came back.
    if (!store::StoreScope::anyOpen()) {
        const bool lost =
            platform::followSettingsFile(w.path).status == platform::LockResult::Status::HeldElsewhere;
        if (lost && !w.lockLost)
            w.lockLostUntold = true;
        w.lockLost = lost;
    }
    frmMain* form = mainForm();
    // Locked, the list shows nothing; the unlock reads it anew.
    if (!form || isLocked()) {
        w.counts.waiting = false;
        return;
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || store::StoreScope::anyOpen()) {
        w.counts.waiting = true;
        w.timer->start(SettleMs);
        return;
    }
    w.counts.waiting = false;
    ++w.counts.checks;
    if (std::exchange(w.lockLostUntold, false))
        showLockLost();
    if (!std::exchange(w.recheck, false) && store::fileGeneration() == form->listGeneration)
        return;
    switch (const store::RecordInForce state = store::recordInForce(MemoKey)) {
        case store::RecordInForce::Yes: break;
        case store::RecordInForce::NoFile:
            // Gone or unreadable for now (deleted before a sync client's new copy, a share not
            // mounted): the list stays as it was until the file is back.
            return;
        case store::RecordInForce::Changed:
        case store::RecordInForce::Gone:
            lockUntilPasswordAgain();
            showChangedRecord(state);
            return;
    }
    const Selection before = std::exchange(w.selection, {});
    ++w.counts.reloads;
    LoadTitleList();
    if (const int index = before ? store::findPicked(entriesOf(form), *before, MemoKey) : -1;
        index >= 0 && index != form->Combo1->currentIndex())
        form->Combo1->setCurrentIndex(index);
}

void settleNewStamp()
{
    Watch& w = watch();
    // The folder tells of every file in it; only a new stamp of the settings file counts.
    const platform::FileStamp now = platform::currentStamp(w.path);
    if (now == w.seen)
        return;
    w.seen = now;
    w.timer->start(SettleMs);
}

} // namespace

int settleMilliseconds() { return SettleMs; }

store::PickedMemo selectedAsStored()
{
    const Selection& s = watch().selection;
    return s ? s->stored : store::PickedMemo{};
}

int indexOfStored(const store::PickedMemo& memo)
{
    const frmMain* form = mainForm();
    return form ? store::findStored(entriesOf(form), memo) : -1;
}

WatchCounts watchCounts() { return watch().counts; }

void checkFileSoon()
{
    Watch& w = watch();
    w.recheck = true;
    if (w.timer)
        w.timer->start(SettleMs);
}

ListRefill::ListRefill() { ++watch().refilling; }

ListRefill::~ListRefill()
{
    if (--watch().refilling == 0)
        noteSelection();
}

void watchSettingsFile()
{
    Watch& w = watch();
    if (!w.watcher) {
        w.watcher = new QFileSystemWatcher(qApp);
        w.timer = new QTimer(qApp);
        w.timer->setSingleShot(true);
        QObject::connect(w.timer, &QTimer::timeout, &followSettledChange);
        QObject::connect(w.watcher, &QFileSystemWatcher::fileChanged, &settleNewStamp);
        QObject::connect(w.watcher, &QFileSystemWatcher::directoryChanged, &settleNewStamp);
    }
    if (frmMain* form = mainForm(); form && form != w.form) {
        w.form = form;
        QObject::connect(form->Combo1, &QComboBox::currentIndexChanged, form, [] { noteSelection(); });
    }
    if (const QString path = store::iniPath(); path != w.path) {
        if (!w.watcher->files().isEmpty())
            w.watcher->removePaths(w.watcher->files());
        if (!w.watcher->directories().isEmpty())
            w.watcher->removePaths(w.watcher->directories());
        w.timer->stop();
        w.path = path;
        w.watchedDevice = w.watchedInode = 0;
        w.seen = platform::currentStamp(path);
    }
    watchPaths();
}

} // namespace memokura
