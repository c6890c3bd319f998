/*
 * Builds the Japanese sentences shown to the user when opening, saving or checking the settings
 * file or a password is refused. The functions return text and keep no state of their own; several
 * add the path that iniPath() gives at the time of the call. openRefusalText turns the outcome of
 * an attempt to open the file into one message, borrowing the smaller texts here, while other
 * functions are called directly, as wholefile.cpp does. ShownIn chooses between wording for a
 * window and for a terminal. Where a function can return an empty string, that means there is
 * nothing to tell.
 */
#include "store/wording.h"

#include <QStringList>

#include "platform/core/readfile.h"
#include "store/inipath.h"

namespace memokura::store {

namespace {

// A box puts the path and the details on a line of their own; the tool keeps to one line.
QString withDetails(const QString& what, const QString& why, ShownIn shown)
{
    return what + (shown == ShownIn::Window ? QStringLiteral("。\n") : QStringLiteral("：")) + iniPath()
        + QStringLiteral(" : ") + why;
}

} // namespace

QString readFailureText(const QString& why, ShownIn shown)
{
    return withDetails(QStringLiteral("設定ファイルを読み込めませんでした"), why, shown);
}

// Empty for the four outcomes that are no refusal, and for OlderCopy in a window, so a caller must
// be ready to show nothing.
QString openRefusalText(const OpenOutcome& outcome, ShownIn shown)
{
    using Status = OpenOutcome::Status;
    const bool window = shown == ShownIn::Window;
    // There is no default label, so a compiler that checks enum switches can report a status added
    // later; unhandled, it would fall through to the empty return.
    switch (outcome.status) {
        case Status::UnsafePlace: return outcome.why;
        case Status::Unreadable: return readFailureText(outcome.why, shown);
        case Status::NoFile: return QStringLiteral("設定ファイルがありません：") + iniPath();
        case Status::NoRecord: return QStringLiteral("設定ファイルにパスワードの記録がありません");
        case Status::RecordMissing:
            // Only the window form goes through withDetails and so names the settings path; the
            // terminal form ends with outcome.why alone.
            return window
                ? withDetails(QStringLiteral("パスワードの記録がないので終了します"), outcome.why, shown)
                : QStringLiteral("パスワードの記録がありません。何も書き込んでいません：") + outcome.why;
        case Status::RecordDamaged:
            return window ? withDetails(
                       QStringLiteral("パスワードの記録が壊れているので終了します"), outcome.why, shown)
                          : QStringLiteral("パスワードの記録が壊れています：") + outcome.why;
        case Status::WrongPassword:
            return window ? QStringLiteral("パスワードが間違っていたので終了します") : wrongPasswordText();
        // In a window the user has chosen to end; a terminal says how to go on.
        case Status::OlderCopy:
            // The conditional binds more loosely than +, so the whole chain down to the path
            // belongs to the terminal branch. The inner choice needs its parentheses for the same
            // reason.
            return window ? QString()
                          : olderCopyText(outcome.older)
                    + (outcome.older.recordGone ? QStringLiteral("\n新しく始めるには")
                                                : QStringLiteral("\nこのまま使うには"))
                    + QStringLiteral(" --accept-older を付けて下さい：") + iniPath();
        case Status::FirstRecordRefused:
            return withDetails(QStringLiteral("パスワードを保存できませんでした"), outcome.why, shown);
        case Status::Ready:
        case Status::Opened:
        case Status::FirstRun:
        case Status::Cancelled: break;
    }
    return {};
}

QString unsafePlaceText(const platform::UnsafePlace& place)
{
    // Tested first because the remedy differs: changing the owner or mode would leave the extra
    // names in place.
    if (place.hardLinks > 1)
        return QStringLiteral(
            "設定ファイル %1 には名前（ハードリンク）が %2 つあるので使えません。\n"
            "保存するとこの名前のファイルだけが置き換わり、ほかの名前には古い内容が残ります。\n"
            "ほかの名前を消すか、ファイルをコピーして別々にして下さい。")
            .arg(place.path)
            .arg(place.hardLinks);
    const QString what = place.folder ? QStringLiteral("設定ファイルのフォルダ %1").arg(place.path)
                                      : QStringLiteral("設定ファイル %1").arg(place.path);
    // The owner needs the execute bit to enter a folder, hence 700 there and 600 for a file.
    const QString fix = QStringLiteral("chmod %1 %2").arg(place.folder ? u"700" : u"600", place.path);
    if (place.otherOwner)
        return what + QStringLiteral(" は別のユーザーのものなので使えません。\n自分のものにして ") + fix
            + QStringLiteral(" で他のユーザーを締め出して下さい。");
    // Reached for whatever the two tests above did not take, without checking the mode, so callers
    // pass only a place already found unsafe.
    return what + QStringLiteral(" は他のユーザーも書き込めるので使えません。\n") + fix
        + QStringLiteral(" で直して下さい。");
}

QString fileTooLargeText()
{
    return QStringLiteral("設定ファイルが読み込める大きさの上限（%1）を超えます。")
        .arg(platform::fileSizeLimitText());
}

QString lockLostText()
{
    return QStringLiteral("設定ファイルがほかの場所で置き換えられ、ほかの Memokura かツールが使っています。");
}

QString fileGoneText()
{
    return QStringLiteral("設定ファイルが見つかりません。移されたか消されたので、保存していません。");
}

QString olderCopyText(const seenfiles::OlderCopy& older)
{
    // With the record gone the file has no generation to compare, so only the remembered one is
    // named.
    if (older.recordGone)
        return QStringLiteral("このパスには、このコンピューターで開いた強い形式のファイル（世代 %1）が"
                              "ありましたが、今のファイルにはパスワードの記録がありません。")
            .arg(older.seen);
    return QStringLiteral("このファイルは、このコンピューターで前に開いたものより古いコピーです"
                          "（ファイルの世代 %1、覚えている世代 %2）。"
                          "同期やバックアップから古いコピーに置き換えられたのかもしれません。")
        .arg(older.file)
        .arg(older.seen);
}

// The heading and the closing advice appear even for an empty list, so testing for damage is left
// to the caller.
QString listDamageText(const QStringList& damage)
{
    return QStringLiteral("読み取れないメモか、一覧から消えたメモがあります。"
                          "ファイルがほかの場所で書き換えられたのかもしれません：\n")
        + damage.join(u'\n')
        + QStringLiteral(
            "\n読み取れないメモは表示も上書きもしません。memokura-tool check でも確かめられます。");
}

QString wrongPasswordText() { return QStringLiteral("パスワードが間違っています"); }

QString emptyPasswordText() { return QStringLiteral("パスワードを入力して下さい"); }

QString emptyTitleText() { return QStringLiteral("タイトルを入力して下さい"); }

QString unencodableText(const QString& characters)
{
    return QStringLiteral("使用できない文字が含まれています：") + characters;
}

// The first objection wins, in the order empty, unencodable, control; an empty result means the
// password is accepted by these tests.
QString newPasswordRefusalText(const PasswordCheck& check)
{
    if (check.empty)
        return emptyPasswordText();
    if (!check.unencodable.isEmpty())
        return unencodableText(check.unencodable);
    if (check.control.isEmpty())
        return {};
    // Control characters show as nothing: each is named by its code.
    QStringList codes;
    // Four hexadecimal digits padded with zeros, then raised to capitals: a tab gives U+0009, and
    // 0x1F gives U+001f and then U+001F.
    for (const QChar c : check.control)
        codes.append(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper());
    return unencodableText(codes.join(u' '));
}

QString notClassicPasswordText(const QString& characters)
{
    // disableVault refuses with this before it reads any memo.
    return QStringLiteral("このパスワードは従来の形式では使えない文字を含みます：") + characters;
}

QString noFreeSlotText() { return QStringLiteral("これ以上メモを追加できません"); }

// Takes a place counted from 0 among the live memos, not a slot number: with slots 0 and 2 live
// and 1 deleted, readAllMemos passes 1 for slot 2, which reads as 2 件目.
QString memoPlaceText(qsizetype place) { return QStringLiteral("%1 件目").arg(place + 1); }

QString noMemoKeyText() { return QStringLiteral("暗号の鍵が開かれていません"); }

QString memosWithoutRecordText() { return QStringLiteral("メモがあるのにパスワードの記録がありません"); }

QString contentWithoutRecordText()
{
    return QStringLiteral("パスワードの記録がないのに、ウィンドウの位置と設定のほかの内容があります");
}

QString alreadyVaultText() { return QStringLiteral("既に強い形式です"); }

} // namespace memokura::store
