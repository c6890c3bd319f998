#include "startup/startup.h"

#include <QComboBox>
#include <QFileInfo>

#include <utility>

#include "crypt/vault.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/conflictcopy.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "mainwin/modsub.h"
#include "mainwin/skin.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "startup/form3.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/memos.h"
#include "store/openfile.h"
#include "store/options.h"
#include "store/wholefile.h"
#include "store/wording.h"

namespace memokura {

namespace {

// The password prompt, at the start and at an unlock, or for another file named by its
// caption; false when it was cancelled.
bool askPassword(bool firstRun, const QString& caption = {})
{
    InputKey.clear();
    forms::FormInstance<Form3> prompt;
    Form3* form = prompt.load();
    form->firstRun = firstRun;
    if (!caption.isEmpty())
        form->setWindowTitle(caption);
    forms::showModal(form);
    prompt.unload();
    return !InputKey.isEmpty();
}

// The lock's prompt: the start-up's own, its caption and rules, but a wrong password leaves
// the program running.
UnlockAnswer askToUnlock()
{
    if (!askPassword(false))
        return {};
    std::optional<QString> opened = store::openStore(InputKey);
    platform::wipe(InputKey);
    if (!opened)
        return {UnlockAnswer::Kind::Wrong, {}};
    return {UnlockAnswer::Kind::Opened, std::move(*opened)};
}

// The password of a sync client's copy of the file, named in the caption.
std::optional<QString> askCopyPassword(const QString& copyPath)
{
    if (!askPassword(false,
            QStringLiteral("Memokura：%1 のﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ")
                .arg(QFileInfo(copyPath).fileName())))
        return std::nullopt;
    return std::exchange(InputKey, QString());
}

// Shows why the file was not opened; nothing for a prompt the user cancelled.
void showRefusal(const store::OpenOutcome& outcome)
{
    const QString text = store::openRefusalText(outcome, store::ShownIn::Window);
    if (text.isEmpty())
        return;
    if (outcome.status == store::OpenOutcome::Status::WrongPassword)
        forms::msgBox(text);
    else
        forms::msgBox(text, forms::Buttons::Ok, forms::Icon::Stop);
}

// The prompt, for the password of the record or for the first run's new one.
std::optional<QString> promptFor(store::Asked asked)
{
    if (!askPassword(asked == store::Asked::NewPassword))
        return std::nullopt;
    return std::exchange(InputKey, QString());
}

// Asks whether to go on with a file older than this machine has seen, or with a first run
// where a vault was; no ends the program.
bool goOnWithOlder(const store::seenfiles::OlderCopy& older)
{
    return forms::msgBox(store::olderCopyText(older) + u'\n' + store::iniPath() + QStringLiteral("\n\n")
                   + (older.recordGone
                           ? QStringLiteral("新しいファイルとして始めますか？（いいえで終了します）")
                           : QStringLiteral("このまま開きますか？（いいえで終了します）")),
               forms::Buttons::YesNo, forms::Icon::Question)
        == forms::Answer::Yes;
}

} // namespace

bool settingsFileReadable()
{
    const store::OpenOutcome checked = store::checkPlaceAndRead();
    showRefusal(checked);
    return checked.status == store::OpenOutcome::Status::Ready;
}

bool passwordGate()
{
    const store::OpenOutcome opened =
        store::openSettingsFile(&promptFor, store::FirstRun::WriteRecord, &goOnWithOlder);
    if (!opened.ok()) {
        showRefusal(opened);
        forms::endProgram();
        return false;
    }
    MemoKey = opened.memoKey;
    if (opened.status == store::OpenOutcome::Status::FirstRun) {
        if (!opened.saved)
            showWriteFailure(opened.saved);
        else
            showSaveWarning(opened.saved);
    }
    return true;
}

void compactListAtStart()
{
    if (const store::StoreResult result = store::compactList(); !result)
        showWriteFailure(result);
    else
        showSaveWarning(result);
}

void armLock()
{
    const store::Options options = store::readOptions();
    forms::setSecretLifetime(options.clipboardClearSeconds);
    setUnlockPrompt(&askToUnlock);
    setCopyPasswordPrompt(&askCopyPassword);
    startAutoLock(options.autoLockMinutes);
}

bool startUp(frmMain* main)
{
    SetRgnData();
    SetRgnSize(0, main);
    if (!SetRgnShape(0, main))
        return false;
    SetRgnPicture(0, main);

    if (!passwordGate())
        return false;

    // A file someone rearranged is said so at once, and left as it is: the titles that do not
    // open where they are, and what the list's check has that the list no longer lists. (A
    // body is checked when it is opened; the start reads none.)
    const QStringList findings = store::listCheckFindings();
    if (findings.isEmpty())
        compactListAtStart();
    LoadTitleList();
    QStringList damage;
    for (int i = 0; i < main->Combo1->count() && i < main->entrySlots.size(); ++i)
        if (main->Combo1->itemText(i) == store::UnreadableTitle)
            damage.append(store::titleKey(main->entrySlots[i]));
    damage += findings;
    if (!damage.isEmpty())
        forms::msgBox(store::listDamageText(damage), forms::Buttons::Ok, forms::Icon::Stop);
    if (main->Combo1->count() > 0)
        main->Combo1->setCurrentIndex(0);

    restorePosition(main);
    SetTopMost(main);
    armLock();
    return true;
}

} // namespace memokura
