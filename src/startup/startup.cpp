#include "startup/startup.h"

#include <QComboBox>

#include "crypt/vault.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "mainwin/modsub.h"
#include "mainwin/skin.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "startup/form3.h"
#include "store/memos.h"
#include "store/options.h"
#include "store/placecheck.h"

namespace memokura {

namespace {

// The password prompt, at the start and at an unlock; false when it was cancelled.
bool askPassword(bool firstRun)
{
    InputKey.clear();
    forms::FormInstance<Form3> prompt;
    Form3* form = prompt.load();
    form->firstRun = firstRun;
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

} // namespace

bool settingsFileReadable()
{
    if (const QString unsafe = store::unsafePlaceMessage(); !unsafe.isEmpty()) {
        forms::msgBox(unsafe, forms::Buttons::Ok, forms::Icon::Stop);
        return false;
    }
    const QString failed = store::openFailure();
    if (failed.isEmpty())
        return true;
    forms::msgBox(QStringLiteral("設定ファイルを読み込めませんでした。\n") + store::iniPath()
            + QStringLiteral(" : ") + failed,
        forms::Buttons::Ok, forms::Icon::Stop);
    return false;
}

bool passwordGate()
{
    // Only a missing file, section or key makes a first run; a file that is there but cannot
    // be read must never have its record replaced by whatever is typed.
    if (!settingsFileReadable()) {
        forms::endProgram();
        return false;
    }
    // A record taken away from the memos, or one that asks for an absurd cost, ends the run
    // before the prompt: no password typed there could be right, nor may it become the record.
    const store::RecordState record = store::recordState();
    if (record.status == store::RecordState::Status::Missing
        || record.status == store::RecordState::Status::Damaged) {
        forms::msgBox((record.status == store::RecordState::Status::Missing
                              ? QStringLiteral("パスワードの記録がないので終了します。\n")
                              : QStringLiteral("パスワードの記録が壊れているので終了します。\n"))
                + store::iniPath() + QStringLiteral(" : ") + record.why,
            forms::Buttons::Ok, forms::Icon::Stop);
        forms::endProgram();
        return false;
    }
    if (record.status == store::RecordState::Status::FirstRun) {
        const bool given = askPassword(true);
        MemoKey = InputKey;
        if (!given) {
            forms::endProgram();
            return false;
        }
        const store::StoreResult result = store::writeFirstPasswordRecord(MemoKey);
        if (result.status == store::StoreResult::Status::Conflict) {
            forms::msgBox(QStringLiteral("パスワードを保存できませんでした。\n") + store::iniPath()
                    + QStringLiteral(" : ") + result.reason,
                forms::Buttons::Ok, forms::Icon::Stop);
            MemoKey.clear();
            platform::wipe(InputKey);
            forms::endProgram();
            return false;
        }
        if (!result)
            showWriteFailure(result);
        else
            showSaveWarning(result);
        platform::wipe(InputKey);
        return true;
    }

    if (!askPassword(false)) {
        forms::endProgram();
        return false;
    }
    // A vault file keeps no password: the store derives its key and the typed text goes.
    // A classic record written elsewhere may keep spaces at its ends: the store takes it typed
    // without them, and MemoKey stays the stored password, the key of every memo.
    std::optional<QString> opened = store::openStore(InputKey);
    if (!opened) {
        platform::wipe(InputKey);
        forms::msgBox(QStringLiteral("パスワードが間違っていたので終了します"));
        forms::endProgram();
        return false;
    }
    MemoKey = *opened;
    platform::wipe(InputKey);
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

    compactListAtStart();
    LoadTitleList();
    if (main->Combo1->count() > 0)
        main->Combo1->setCurrentIndex(0);

    restorePosition(main);
    SetTopMost(main);
    armLock();
    return true;
}

} // namespace memokura
