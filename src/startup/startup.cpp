#include "startup/startup.h"

#include <QComboBox>

#include "crypt/modcrypt.h"
#include "mainwin/frmmain.h"
#include "mainwin/modsub.h"
#include "mainwin/skin.h"
#include "platform/forms.h"
#include "startup/form3.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "store/settings.h"
#include "store/slotlist.h"

namespace memokura {

namespace {

// The prompt, shown once per run; false when it was cancelled.
bool AskPassword(bool firstRun)
{
    InputKey.clear();
    forms::FormInstance<Form3> prompt;
    Form3* form = prompt.load();
    form->FirstRun = firstRun;
    forms::showModal(form);
    prompt.unload();
    return !InputKey.isEmpty();
}

} // namespace

bool PasswordGate()
{
    const QString record = ReadIni(QStringLiteral("Memokura"), QStringLiteral("Key"));
    if (record.isEmpty()) {
        const bool given = AskPassword(true);
        MemoKey = InputKey;
        if (!given) {
            forms::endProgram();
            return false;
        }
        if (!WriteIni(QStringLiteral("Memokura"), QStringLiteral("Key"),
                      EncryptText(MemoKey, RecordKey)))
            ShowWriteFailure();
        return true;
    }

    MemoKey = DecryptText(record, RecordKey);
    if (!AskPassword(false)) {
        forms::endProgram();
        return false;
    }
    if (InputKey != MemoKey) {
        forms::msgBox(QStringLiteral("パスワードが間違っていたので終了します"));
        forms::endProgram();
        return false;
    }
    return true;
}

void CompactListAtStart()
{
    if (IsCompact())
        return;
    StoreScope scope;
    PackList();
    if (!scope.commit())
        ShowWriteFailure();
}

bool frmMain::Form_Load()
{
    SetRgnData();
    SetRgnSize(0, this);
    if (!SetRgnShape(0, this))
        return false;
    SetRgnPicture(0, this);

    if (!PasswordGate())
        return false;

    CompactListAtStart();
    LoadTitleList();
    if (Combo1->count() > 0)
        Combo1->setCurrentIndex(0);

    RestorePosition(this);
    SetTopMost(this);
    return true;
}

} // namespace memokura
