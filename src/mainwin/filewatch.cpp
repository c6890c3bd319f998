#include "mainwin/filewatch.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <utility>
#include <vector>

#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "platform/core/filestamp.h"
#include "platform/core/instancelock.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/memos.h"
#include "store/settings.h"

namespace memokura {
namespace {

// A sync client's rename or an editor's writes come as a burst of notifications: the list
// follows once the file has been quiet this long, well within a second of the change.
constexpr int SettleMs = 200;

// The selected memo as the file held it when it was picked. Its stored texts are the same
// memo wherever a change of the list moved it (a pack copies them as they are); its title and
// rank among equal titles are what is left when those were not read.
struct Selection {
    bool any = false;
    QString title;
    int rank = 0;
    store::PickedMemo stored; // slot -1 when not read
};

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
    w.selection.any = true;
    w.selection.title = list->itemText(index);
    for (int i = 0; i < index; ++i)
        w.selection.rank += list->itemText(i) == w.selection.title;
    if (store::fileGeneration() != form->listGeneration)
        return;
    store::PickedMemo picked = store::pickMemo(slotOf(form, index));
    // Read from another file than the list's, it could be another memo.
    if (store::fileGeneration() == form->listGeneration)
        w.selection.stored = std::move(picked);
}

bool sameText(int slot, const QString& body)
{
    std::optional<QString> now = store::readableBody(slot, MemoKey);
    const bool same = now && *now == body;
    if (now)
        platform::wipe(*now);
    return same;
}

int storedIndexAmong(const frmMain* form, const std::vector<int>& candidates, const store::PickedMemo& memo)
{
    if (memo.slot < 0)
        return -1;
    // One look at the file for every candidate.
    store::StoreScope scan;
    for (const int i : candidates) {
        const store::PickedMemo now = store::pickMemo(slotOf(form, i));
        if (now.storedTitle == memo.storedTitle && now.storedBody == memo.storedBody)
            return i;
    }
    return -1;
}

// The entry of the memo that was selected, or -1 when no entry carries its title.
int indexOf(const frmMain* form, const Selection& s)
{
    if (!s.any)
        return -1;
    const QComboBox* list = form->Combo1;
    std::vector<int> candidates;
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i) == s.title)
            candidates.push_back(i);
    if (candidates.empty())
        return -1;
    if (s.stored.slot >= 0) {
        // As it was stored, wherever it lies now: the same memo.
        if (const int i = storedIndexAmong(form, candidates, s.stored); i >= 0)
            return i;
        // Stored again by another writer with the same title and body.
        if (std::optional<QString> body = store::pickedBody(s.stored, MemoKey)) {
            int found = -1;
            for (const int i : candidates)
                if (found < 0 && sameText(slotOf(form, i), *body))
                    found = i;
            platform::wipe(*body);
            if (found >= 0)
                return found;
        }
    }
    // Changed elsewhere under the same title: the one of the same rank among equal titles.
    return candidates[size_t(qMin(s.rank, int(candidates.size()) - 1))];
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

void settled()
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
    if (const int index = indexOf(form, before); index >= 0 && index != form->Combo1->currentIndex())
        form->Combo1->setCurrentIndex(index);
}

void notified()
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

store::PickedMemo selectedAsStored() { return watch().selection.stored; }

int indexOfStored(const store::PickedMemo& memo)
{
    const frmMain* form = mainForm();
    if (!form || memo.slot < 0)
        return -1;
    // Where it was first: in most unlocks nothing moved.
    std::vector<int> all;
    all.reserve(size_t(form->Combo1->count()));
    const int was = int(form->entrySlots.indexOf(memo.slot));
    if (was >= 0)
        all.push_back(was);
    for (int i = 0; i < form->Combo1->count(); ++i)
        if (i != was)
            all.push_back(i);
    return storedIndexAmong(form, all, memo);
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
        QObject::connect(w.timer, &QTimer::timeout, &settled);
        QObject::connect(w.watcher, &QFileSystemWatcher::fileChanged, &notified);
        QObject::connect(w.watcher, &QFileSystemWatcher::directoryChanged, &notified);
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
