/*
 * Turns the store's results and rule checks into stop messages for the dialogs. After a store call
 * the caller tests the result: showWriteFailure is for a failed one, showSaveWarning for one that
 * succeeded, and both take their reason from failureReason. The refuse functions also return
 * whether the caller has to give up.
 */
#include "dialogs/messages.h"

#include <cerrno>

#include "platform/core/oserror.h"
#include "platform/core/text.h"
#include "platform/forms/forms.h"
#include "store/memocodec.h"
#include "store/wording.h"

namespace memokura {

// The first match wins: an unstorable value, then the store's own text, then the errno.
QString failureReason(const store::StoreResult& result)
{
    if (result.unstorable)
        return QStringLiteral("設定ファイルに保存できない値が含まれています。");
    // The store's own words, where it knows more than the errno says.
    if (!result.userText.isEmpty())
        return result.userText;
    switch (result.errorCode) {
        case ENOSPC:
#ifdef EDQUOT // Windows has no quota errno: its quota error is ENOSPC there
        case EDQUOT:
#endif
            return QStringLiteral("ディスクの空き容量が足りません。");
        case EACCES:
        case EPERM: return QStringLiteral("書き込みの権限がありません。");
        case EROFS: return QStringLiteral("読み取り専用のファイルシステムです。");
        case EIO: return QStringLiteral("入出力エラーが発生しました。");
        case ENOENT:
        case ENOTDIR: return QStringLiteral("保存先のフォルダがありません。");
        case EFBIG: return store::fileTooLargeText();
        case ENOLCK: return store::lockLostText();
        default: break;
    }
    const QString failed = QStringLiteral("書き込み中にエラーが発生しました。");
    // An errno without a case above is named in brackets after the general sentence; an errorCode
    // of 0 leaves the sentence alone.
    return result.errorCode
        ? failed + QStringLiteral("（") + platform::errnoName(result.errorCode) + QStringLiteral("）")
        : failed;
}

void showWriteFailure(const store::StoreResult& result)
{
    // Here the store's text stands by itself, without the sentence about writing or the path;
    // reason fills in when userText is empty.
    if (result.status == store::StoreResult::Status::Unreadable) {
        forms::msgBox(result.userText.isEmpty() ? result.reason : result.userText, forms::Buttons::Ok,
            forms::Icon::Stop);
        return;
    }
    forms::msgBox(QStringLiteral("設定ファイルに書き込めませんでした。\n") + store::iniPath()
            + QStringLiteral("\n") + failureReason(result),
        forms::Buttons::Ok, forms::Icon::Stop);
}

void showLockLost()
{
    forms::msgBox(
        store::lockLostText() + QStringLiteral("\nこの Memokura からは保存できません。\n") + store::iniPath(),
        forms::Buttons::Ok, forms::Icon::Stop);
}

// Both texts say the list was reread, but nothing here does that: the caller must see to it, as
// the editor does by emitting changedElsewhere.
void showChangedElsewhere(bool deleting)
{
    forms::msgBox(deleting
            ? QStringLiteral("このメモは開いた後にほかの場所で変更されたので、削除していません。\n"
                             "一覧を読み直しました。")
            : QStringLiteral("このメモは開いた後にほかの場所で変更されたので、保存していません。\n"
                             "入力した内容はこのまま残っています。一覧を読み直しました。"),
        forms::Buttons::Ok, forms::Icon::Stop);
}

void showSaveWarning(const store::StoreResult& result)
{
    // The warning only decides whether a box appears; the reason shown comes from failureReason.
    if (result.warning.isEmpty())
        return;
    forms::msgBox(
        QStringLiteral("設定ファイルは保存しましたが、ディスクへの書き込みを確認できませんでした。\n")
            + store::iniPath() + QStringLiteral("\n") + failureReason(result),
        forms::Buttons::Ok, forms::Icon::Stop);
}

namespace {

void stop(const QString& text) { forms::msgBox(text, forms::Buttons::Ok, forms::Icon::Stop); }

} // namespace

bool refuseMemo(const store::MemoCheck& check)
{
    if (check.ok())
        return false;
    // One refusal gives one message: an empty title hides the other faults, and the remaining
    // reasons are joined, two of them reading "A、B".
    if (check.emptyTitle)
        stop(store::emptyTitleText());
    else if (!check.unencodable.isEmpty())
        stop(store::unencodableText(check.unencodable));
    else
        stop(check.reasons().join(QStringLiteral("、")));
    return true;
}

bool refuseNewPassword(const store::PasswordCheck& check)
{
    if (check.ok())
        return false;
    stop(store::newPasswordRefusalText(check));
    return true;
}

// The caller owns the returned string and has to wipe it, as frmLogin does with scope guards. If
// typed has its own buffer, raw is a second copy of the password and is overwritten here.
QString typedPasswordOf(const QLineEdit* box)
{
    QString raw = forms::secretText(box);
    QString typed = store::typedPassword(raw);
    platform::wipe(raw); // only empties it while typed shares its buffer
    return typed;
}

} // namespace memokura
