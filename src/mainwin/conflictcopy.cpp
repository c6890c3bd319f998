#include "mainwin/conflictcopy.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

#include <utility>

#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/filewatch.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "platform/core/filestamp.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/conflictcopies.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/mergefile.h"
#include "store/settings.h"
#include "store/wholefile.h"

namespace memokura {
namespace {

struct CopyWatch {
    QFileSystemWatcher* watcher = nullptr;
    QTimer* timer = nullptr;
    QString folder;
    // The copies asked about in this run, by path and stamp: a later copy of the same name is
    // another one.
    QSet<QString> asked;
    CopyPasswordPrompt prompt;
    ConflictCounts counts;
};

CopyWatch& copyWatch()
{
    static CopyWatch w;
    return w;
}

QString seenKey(const QString& path)
{
    const platform::FileStamp stamp = platform::currentStamp(path);
    return path + u'\n' + QString::number(stamp.size) + u' ' + QString::number(stamp.mtimeNs);
}

// The run's own password opens a classic copy; a vault's key, held by the store, one of the
// same record.
QStringList runPasswords()
{
    return store::fileFormat() == store::Format::Classic ? QStringList{MemoKey} : QStringList{};
}

void showLeftAlone(const QString& path, const QString& why)
{
    forms::msgBox(QStringLiteral("同期で競合したコピーを開けないので、そのままにします。\n") + path
            + QStringLiteral("\n") + why,
        forms::Buttons::Ok, forms::Icon::Stop);
}

void reloadKeepingSelection()
{
    frmMain* form = mainForm();
    const QString selected = form ? form->Combo1->currentText() : QString();
    LoadTitleList();
    if (form && !selected.isEmpty())
        if (const int index = form->Combo1->findText(selected, Qt::MatchExactly); index >= 0)
            form->Combo1->setCurrentIndex(index);
}

// The user said merge: the copy's memos come in, in one save, and the copy goes to the trash
// only once they are in the file.
void mergeCopy(const QString& path, store::OtherMemos other)
{
    QStringList passwords = runPasswords();
    const auto wipe = [&] {
        for (QString& p : passwords)
            platform::wipe(p);
    };
    if (other.status == store::OtherMemos::Status::NeedsPassword) {
        CopyWatch& w = copyWatch();
        other = store::readOtherFile(
            path, passwords,
            [&]() -> std::optional<QString> { return w.prompt ? w.prompt(path) : std::nullopt; },
            store::ShownIn::Window);
    }
    wipe();
    if (other.status == store::OtherMemos::Status::Cancelled)
        return;
    if (other.status != store::OtherMemos::Status::Read) {
        showLeftAlone(path, other.why);
        return;
    }
    // Another password's file, meanwhile, is the outside-change watch's to lock.
    if (store::recordInForce(MemoKey) != store::RecordInForce::Yes)
        return;
    const store::MergePlan plan = store::planMerge(other.memos, {}, MemoKey);
    if (!plan.read) {
        forms::msgBox(
            QStringLiteral("何も統合していません。このファイルのメモを読めません：\n") + plan.read.userText,
            forms::Buttons::Ok, forms::Icon::Stop);
        return;
    }
    if (!plan.refused.isEmpty()) {
        forms::msgBox(QStringLiteral("何も統合していません。次のメモがこのファイルに入りません：\n")
                + plan.refused.join(u'\n') + u'\n' + path,
            forms::Buttons::Ok, forms::Icon::Stop);
        return;
    }
    if (plan.changesFile()) {
        const store::StoreResult saved = store::replaceAllMemos(plan.merged.memos, MemoKey);
        if (!saved) {
            showWriteFailure(saved);
            return;
        }
        reloadKeepingSelection();
        showSaveWarning(saved);
    }
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed))
        forms::msgBox(QStringLiteral("統合しましたが、コピーをごみ箱に移せませんでした。\n") + path);
}

// Asks about one copy; true when one was asked about, so that the next waits for another look.
bool askAboutOneCopy()
{
    CopyWatch& w = copyWatch();
    for (const QString& path : store::conflictcopies::copiesBeside(store::iniPath())) {
        const QString key = seenKey(path);
        if (w.asked.contains(key) || store::conflictcopies::isIgnored(path))
            continue;
        w.asked.insert(key);
        ++w.counts.looked;
        QStringList passwords = runPasswords();
        store::OtherMemos other = store::readOtherFile(path, passwords, {}, store::ShownIn::Window);
        for (QString& p : passwords)
            platform::wipe(p);
        QString what;
        switch (other.status) {
            case store::OtherMemos::Status::Read: {
                const store::MergePlan plan = store::planMerge(other.memos, {}, MemoKey);
                if (!plan.read) {
                    // The file is gone for a moment (a sync client renames its download onto
                    // it): the folder's watch looks again once it is back.
                    w.asked.remove(key);
                    return false;
                }
                what = plan.merged.incoming.empty()
                    ? QStringLiteral("このファイルにないメモはありません。")
                    : QStringLiteral("このファイルにないメモが %1 件あります。")
                          .arg(plan.merged.incoming.size());
                break;
            }
            case store::OtherMemos::Status::NeedsPassword:
                what = QStringLiteral("パスワードがこのファイルと違います。統合するときに尋ねます。");
                break;
            default: showLeftAlone(path, other.why); return true;
        }
        const forms::Answer answer = forms::msgBox(
            QStringLiteral("同期で競合したコピーが見つかりました。\n%1\n%2\n"
                           "統合すると、そのメモをこのファイルに加えて、コピーをごみ箱に移します。")
                .arg(path, what),
            forms::Buttons::MergeLaterIgnore, forms::Icon::Question);
        if (answer == forms::Answer::Merge)
            mergeCopy(path, std::move(other));
        else if (answer == forms::Answer::Ignore)
            store::conflictcopies::ignore(path);
        return true;
    }
    return false;
}

void lookForCopies()
{
    CopyWatch& w = copyWatch();
    // Locked, nothing is asked: the unlock's LoadTitleList looks again.
    if (!mainForm() || isLocked()) {
        w.counts.waiting = true;
        return;
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || store::StoreScope::anyOpen()) {
        w.counts.waiting = true;
        w.timer->start(settleMilliseconds());
        return;
    }
    // A file of another password locks the strip once the outside-change watch sees it, and
    // the unlock looks again; a file gone for a moment is back with a change of the folder.
    if (store::recordInForce(MemoKey) != store::RecordInForce::Yes) {
        w.counts.waiting = true;
        return;
    }
    w.counts.waiting = false;
    if (askAboutOneCopy())
        w.timer->start(0);
}

} // namespace

void setCopyPasswordPrompt(CopyPasswordPrompt prompt) { copyWatch().prompt = std::move(prompt); }

ConflictCounts conflictCounts() { return copyWatch().counts; }

void watchConflictCopies()
{
    CopyWatch& w = copyWatch();
    if (!w.watcher) {
        w.watcher = new QFileSystemWatcher(qApp);
        w.timer = new QTimer(qApp);
        w.timer->setSingleShot(true);
        QObject::connect(w.timer, &QTimer::timeout, &lookForCopies);
        // A sync client writes the copy under a temporary name and renames it: the look waits
        // for the folder to be quiet.
        QObject::connect(w.watcher, &QFileSystemWatcher::directoryChanged,
            [] { copyWatch().timer->start(settleMilliseconds()); });
    }
    const QString folder = QFileInfo(store::iniPath()).absolutePath();
    if (folder == w.folder) {
        if (w.counts.waiting)
            w.timer->start(0);
        return;
    }
    if (!w.watcher->directories().isEmpty())
        w.watcher->removePaths(w.watcher->directories());
    w.folder = folder;
    if (QFileInfo(folder).isDir())
        w.watcher->addPath(folder);
    w.timer->start(0);
}

} // namespace memokura
