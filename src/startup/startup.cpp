#include "startup/startup.h"

#include <QComboBox>

#include "crypt/vault.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/modsub.h"
#include "mainwin/skin.h"
#include "platform/forms/forms.h"
#include "startup/form3.h"
#include "store/memos.h"

namespace memokura {

namespace {

// The prompt, shown once per run; false when it was cancelled.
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

} // namespace

bool passwordGate()
{
    if (!store::hasPasswordRecord()) {
        const bool given = askPassword(true);
        MemoKey = InputKey;
        if (!given) {
            forms::endProgram();
            return false;
        }
        if (const store::StoreResult result = store::writePasswordRecord(MemoKey); !result)
            showWriteFailure(result);
        return true;
    }

    if (!askPassword(false)) {
        forms::endProgram();
        return false;
    }
    // A vault file keeps no password: the store derives its key and the typed text goes.
    const std::optional<QString> opened = store::openStore(InputKey);
    if (opened && opened->isEmpty())
        crypt::vault::wipeText(InputKey);
    if (!opened) {
        forms::msgBox(QStringLiteral("パスワードが間違っていたので終了します"));
        forms::endProgram();
        return false;
    }
    MemoKey = *opened;
    return true;
}

void compactListAtStart()
{
    if (const store::StoreResult result = store::compactList(); !result)
        showWriteFailure(result);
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
    return true;
}

} // namespace memokura
