#include "dialogs/frmlogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

#include "dialogs/dialogs.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "platform/core/events.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/rekey.h"

namespace memokura {

using forms::pixels;

namespace {

forms::FormInstance<frmLogin> g_login;

} // namespace

frmLogin::frmLogin(QWidget* parent) : QDialog(parent)
{
    forms::setUpDialog(this, forms::Frame::Dialog, QStringLiteral("frmLogin"),
        QStringLiteral("パスワード変更"), QSize(pixels(4620), pixels(1335)));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(pixels(1395), pixels(90), pixels(3120), pixels(285));
    forms::setPasswordChar(Text1);

    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(pixels(1395), pixels(420), pixels(3120), pixels(285));
    forms::setPasswordChar(Text2);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(pixels(1020), pixels(870), pixels(1140), pixels(390));
    cmdOK->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(pixels(2355), pixels(840), pixels(1140), pixels(390));

    lblLabels[0] = forms::label(
        this, QStringLiteral("lblLabels(0)"), QStringLiteral("現在のﾊﾟｽﾜｰﾄﾞ"), 105, 150, 1260, 270);
    lblLabels[1] = forms::label(
        this, QStringLiteral("lblLabels(1)"), QStringLiteral("新しいﾊﾟｽﾜｰﾄﾞ"), 120, 480, 1230, 270);

    // The labels name their boxes to assistive technology; with no "&" they add no mnemonic.
    for (int i = 0; i < 2; ++i) {
        QLineEdit* box = i == 0 ? Text1 : Text2;
        lblLabels[i]->setBuddy(box);
        box->setAccessibleName(lblLabels[i]->text());
    }

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    Text1->setFocus();

    // A focused button is the one Enter presses (auto-default), so Enter on the cancel button
    // cancels and everywhere else it presses OK.
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

frmLogin::~frmLogin()
{
    forms::wipeBox(Text1);
    forms::wipeBox(Text2);
}

void frmLogin::cmdOK_Click()
{
    platform::processPendingEvents();
    // A click still waiting in the yield may have finished the change and closed the dialog.
    if (g_login.get() != this || !isVisible())
        return;

    // A vault file keeps no password (MemoKey is empty) and is asked once. Every copy of a
    // typed password is wiped once this handler is done with it.
    QString current = typedPasswordOf(Text1);
    const auto wipeCurrent = qScopeGuard([&] { platform::wipe(current); });
    if (!store::isPasswordInForce(current, MemoKey)) {
        forms::msgBox(
            QStringLiteral("現在のパスワードが間違っています"), forms::Buttons::Ok, forms::Icon::Stop);
        return;
    }
    QString newKey = typedPasswordOf(Text2);
    const auto wipeNew = qScopeGuard([&] { platform::wipe(newKey); });
    if (refuseNewPassword(store::checkNewPassword(newKey, store::fileFormat())))
        return;

    // The memos and the record move to the new password together or not at all; once the
    // file holds the new ones, so does MemoKey, flushed or not.
    const store::StoreResult result = store::changePassword(MemoKey, newKey);
    if (!result) {
        showWriteFailure(result);
        return;
    }
    // A classic memo key is the old password itself; a vault's is empty.
    QString oldKey = std::exchange(MemoKey, store::memoKeyFor(newKey));
    platform::wipe(oldKey);
    forms::wipeBox(Text1);
    forms::wipeBox(Text2);
    showSaveWarning(result);
    unloadPasswordChange();
}

void frmLogin::cmdCancel_Click() { unloadPasswordChange(); }

void frmLogin::reject() { cmdCancel_Click(); }

void showPasswordChange() { g_login.showModal(); }

void unloadPasswordChange() { g_login.unload(); }

} // namespace memokura
