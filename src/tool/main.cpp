// memokura-tool: the memos of a settings file from the terminal. Data goes to standard
// output, messages to standard error; exit 0 on success, 1 when refused or failed, 2 on
// wrong usage.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

#include "crypt/vault.h"
#include "platform/core/instancelock.h"
#include "platform/core/process.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "platform/core/terminal.h"
#include "platform/core/text.h"
#include "platform/core/translation.h"
#include "store/keys.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/mergefile.h"
#include "store/openfile.h"
#include "store/options.h"
#include "store/placecheck.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/wholefile.h"
#include "store/wording.h"
#include "tool/exchange.h"

namespace memokura::tool {
namespace {

constexpr int Success = 0, Refused = 1, Usage = 2;

// Sends the text as UTF-8 bytes with a line end, whatever the locale's code set is.
void say(const QString& text)
{
    const QByteArray utf8 = (text + u'\n').toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
}

// Wrong usage of command (empty: of the tool as a whole), pointing at its help.
int usage(const QString& why, const QString& command = {})
{
    say(why);
    say(QStringLiteral("memokura-tool %1--help で使い方を表示します")
            .arg(command.isEmpty() ? QString() : command + u' '));
    return Usage;
}

// A path as the user typed it, Windows' backslashes included, in the '/' form that the
// platform parts split.
QString pathArgument(const QString& typed) { return QDir::fromNativeSeparators(typed); }

// Both flags are set by run() from the global options before a command runs. This one makes each
// askPassword call take one line of standard input.
bool g_passwordStdin = false;
// Read by the callback in openFile, which may be called while the file is being opened.
bool g_acceptOlder = false;

// Declared here because mergeFiles uses it above its definition.
void print(const QString& text);

// Taken as the program's prompt takes it, so the program accepts what the tool stores.
std::optional<QString> askPassword(const QString& prompt)
{
    // With --password-stdin the lines have to come in the order of the prompts: vault on takes the
    // file's password first, then the new one twice.
    platform::TypedLine typed = g_passwordStdin
        ? platform::readLineFromStdin()
        : platform::readSecretFromTerminal(prompt + QStringLiteral(": "));
    // The raw line is wiped as soon as the password has been made from it, before the status is
    // looked at, so that no return below leaves it behind.
    QString password = store::typedPassword(typed.text);
    platform::wipe(typed.text);
    switch (typed.status) {
        case platform::TypedLine::Status::Read: break;
        case platform::TypedLine::Status::NoInput:
            say(g_passwordStdin ? QStringLiteral("標準入力にパスワードがありません")
                                : QStringLiteral("端末がありません（--password-stdin を使えます）"));
            return std::nullopt;
        case platform::TypedLine::Status::NotText:
            say(g_passwordStdin ? QStringLiteral("パスワードが UTF-8 の文字列ではありません")
                                : QStringLiteral("パスワードが端末の文字コード（%1）の文字列ではありません")
                                      .arg(QString::fromLatin1(platform::localeCodeset())));
            return std::nullopt;
        case platform::TypedLine::Status::TooLong:
            say(QStringLiteral("パスワードが長すぎます（%1 バイトまで）").arg(platform::MostLineBytes));
            return std::nullopt;
    }
    // Holds for every password asked for, the one that opens a file as well as a new one.
    if (password.isEmpty()) {
        say(store::emptyPasswordText());
        return std::nullopt;
    }
    return password;
}

// A new password for a record of format, typed twice and held to the rules of the program's
// prompts: what the prompt cannot type or the record cannot hold is refused here too.
std::optional<QString> askNewPassword(store::Format format)
{
    // Each way out after this prompt that returns nothing wipes what was typed. On success the
    // string is handed to the caller, who has to wipe it, as vault() does.
    std::optional<QString> first = askPassword(QStringLiteral("新しいパスワード"));
    if (!first)
        return std::nullopt;
    std::optional<QString> again = askPassword(QStringLiteral("新しいパスワード（確認）"));
    if (!again) {
        platform::wipe(*first);
        return std::nullopt;
    }
    // Compared before the second entry is wiped, since the result is needed after it is gone.
    const bool same = *first == *again;
    platform::wipe(*again);
    if (!same) {
        say(QStringLiteral("2 回のパスワードが一致しません"));
        platform::wipe(*first);
        return std::nullopt;
    }
    // The rules depend on the format, because a classic record cannot hold every character. They
    // are checked only once both entries agree, so a slip in typing is told as such.
    if (const store::PasswordCheck check = store::checkNewPassword(*first, format); !check.ok()) {
        say(store::newPasswordRefusalText(check));
        platform::wipe(*first);
        return std::nullopt;
    }
    return first;
}

// The prompt of the open: the file's password, or a first run's new one, for a classic record.
std::optional<QString> promptFor(store::Asked asked)
{
    // A first run gets the double prompt, since a mistyped new password would otherwise become the
    // password of the file.
    return asked == store::Asked::Password ? askPassword(QStringLiteral("パスワード"))
                                           : askNewPassword(store::Format::Classic);
}

// Says why the file was not opened; the prompt has said why no password came.
void sayRefusal(const store::OpenOutcome& outcome)
{
    if (const QString text = store::openRefusalText(outcome, store::ShownIn::Terminal); !text.isEmpty())
        say(text);
}

// The file opened by its password (or a first run's new one when firstRun allows it), or a
// refusal already said.
store::OpenOutcome openFile(store::FirstRun firstRun = store::FirstRun::Refused)
{
    // With --accept-older the callback tells the user what is older and returns true. Without it
    // the callback returns false and says nothing, which leaves the words to sayRefusal below.
    store::OpenOutcome opened =
        store::openSettingsFile(&promptFor, firstRun, [](const store::seenfiles::OlderCopy& older) {
            if (g_acceptOlder)
                say(store::olderCopyText(older) + QStringLiteral("\n--accept-older によりこのまま使います"));
            return g_acceptOlder;
        });
    sayRefusal(opened);
    return opened;
}

// Turns the result of a store call into an exit status. On success it says done; callers that have
// already seen a failure pass an empty done, which is then not used.
int report(const store::StoreResult& result, const QString& done)
{
    if (!result) {
        // The specific cases come first: no free slot, then a file that would grow too large,
        // which also says that nothing was written. After them userText is preferred, and reason
        // is the last resort.
        say(result.status == store::StoreResult::Status::NoFreeSlot ? store::noFreeSlotText()
                : result.errorCode == EFBIG
                ? store::fileTooLargeText() + QStringLiteral("何も書き込んでいません")
                : result.userText.isEmpty() ? result.reason
                                            : result.userText);
        return Refused;
    }
    say(done);
    return Success;
}

// Compared exactly, unlike a file's extension: --format JSON in capitals is wrong usage, while a
// file named A.JSON is taken as JSON.
std::optional<ExchangeFormat> formatNamed(const QString& name)
{
    if (name == QLatin1String("json"))
        return ExchangeFormat::Json;
    if (name == QLatin1String("csv"))
        return ExchangeFormat::Csv;
    return std::nullopt;
}

// A command's options and operands, as its parser read and checked them.
struct CommandLine {
    // Empty when the option was not given. formatFor then goes by the file name, and importMemos
    // explains that choice if parsing fails.
    std::optional<ExchangeFormat> format; // as --format gave it
    // Empty means standard output.
    QString output;
    // Either default or minimum; parseCommand refuses other words.
    QString kdfCost = QStringLiteral("default");
    // Empty when no common ancestor was named.
    QString base; // merge --base
    bool dryRun = false;
    QStringList operands;
};

// --format when given, else what the file's extension names, else JSON.
ExchangeFormat formatFor(const CommandLine& c, const QString& file)
{
    // For example, --output a.csv alone gives CSV, the same with --format json gives JSON, and
    // standard output, where the name is empty, gives JSON unless --format says otherwise.
    return c.format.value_or(formatOfFileName(file).value_or(ExchangeFormat::Json));
}

int exportMemos(const CommandLine& c)
{
    // Refused before openFile, so that wrong usage never costs the user a password prompt.
    if (!c.operands.isEmpty())
        return usage(QStringLiteral("export に余分な引数があります：") + c.operands.join(u' '),
            QStringLiteral("export"));
    const store::OpenOutcome opened = openFile();
    if (!opened.ok())
        return Refused;
    // All memos are read before a byte is written, so a failed read leaves no partial export.
    const store::AllMemos all = store::readAllMemos(opened.memoKey);
    if (!all.result)
        return report(all.result, {});
    const QByteArray data =
        formatFor(c, c.output) == ExchangeFormat::Json ? toJson(all.memos) : toCsv(all.memos);
    if (c.output.isEmpty()) {
        // Written by length as raw bytes, so the CR LF of the CSV and any NUL in a memo reach the
        // stream as they are.
        std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
        std::fflush(stdout);
    } else {
        // Plain text of every memo: never into the settings file itself, never through a link
        // that another user may have planted in a shared folder, never over another's file.
        if (platform::isSameFile(c.output, store::iniPath())) {
            say(QStringLiteral("書き出せませんでした：") + c.output
                + QStringLiteral(" は設定ファイルそのものです。別のファイルを指定して下さい"));
            return Refused;
        }
        const platform::SaveResult saved = platform::saveOwnFileAtomically(c.output, data);
        if (!saved.ok) {
            using Refusal = platform::SaveResult::Refusal;
            // Three kinds of refusal have words of their own; any other failure is told with the
            // error that the save reported.
            const QString why = saved.refusal == Refusal::Link
                ? QStringLiteral("シンボリックリンクには書き出しません")
                : saved.refusal == Refusal::OthersFile
                ? QStringLiteral("別のユーザーのファイルは置き換えません")
                : saved.refusal == Refusal::NotRegular
                ? QStringLiteral("普通のファイルではないので置き換えません")
                : saved.error;
            say(QStringLiteral("書き出せませんでした：") + c.output + QStringLiteral(" : ") + why);
            return Refused;
        }
    }
    // The count goes to standard error, so it does not mix with an export sent to a pipe.
    say(QStringLiteral("%1 件のメモを書き出しました（平文です。扱いに注意して下さい）")
            .arg(all.memos.size()));
    return Success;
}

int importMemos(const CommandLine& c)
{
    if (c.operands.size() != 1)
        return usage(
            QStringLiteral("import には読み込むファイルを 1 つ指定して下さい"), QStringLiteral("import"));
    // Under the same limit as the settings file, checked before anything is parsed: what it
    // holds could never be saved into one.
    const platform::ReadResult in = platform::readWholeFile(pathArgument(c.operands[0]));
    if (in.status != platform::ReadStatus::Ok) {
        // EFBIG is tested before the status, because the user should then be told the limit rather
        // than a general error.
        const QString why = in.errorCode == EFBIG
            ? QStringLiteral("大きすぎます（上限 %1）").arg(platform::fileSizeLimitText())
            : in.status == platform::ReadStatus::Missing ? QStringLiteral("ファイルがありません")
                                                         : in.error;
        say(QStringLiteral("読み込めませんでした：") + c.operands[0] + QStringLiteral(" : ") + why);
        return Refused;
    }
    // Parsed before the settings file is opened: a malformed import is refused without a password
    // being asked or anything being changed.
    const ExchangeFormat exchange = formatFor(c, c.operands[0]);
    const Parsed parsed = exchange == ExchangeFormat::Json ? fromJson(in.data) : fromCsv(in.data);
    if (!parsed.error.isEmpty()) {
        say(parsed.error);
        // Only a format that was guessed is explained. A CSV file named memos.txt, for instance,
        // is read as JSON and fails, and this tells the user to name the format.
        if (!c.format)
            say((formatOfFileName(c.operands[0])
                        ? QStringLiteral("拡張子から %1 として読みました。")
                        : QStringLiteral("拡張子が .json でも .csv でもないので %1 として読みました。"))
                    .arg(exchange == ExchangeFormat::Json ? QStringLiteral("JSON") : QStringLiteral("CSV"))
                + QStringLiteral("形式は --format json か --format csv で指定できます"));
        return Refused;
    }

    // A file without a record is a first run: the memos come with a new password. One whose
    // record was taken from its memos is not.
    const store::OpenOutcome opened = openFile(store::FirstRun::CallerWritesRecord);
    if (!opened.ok())
        return Refused;
    // On a first run the file has no password record yet; the one written further down is made
    // with this key.
    const QString& key = opened.memoKey;
    const bool firstRun = opened.status == store::OpenOutcome::Status::FirstRun;

    // Asked after the open. The limits that checkMemo applies depend on it.
    const store::Format format = store::fileFormat();
    QStringList refused;
    // Every memo is checked before the first is written, and the refusals are collected: the user
    // sees all of them in one run, and one bad memo keeps the whole import out.
    for (size_t i = 0; i < parsed.memos.size(); ++i) {
        const store::MemoText& m = parsed.memos[i];
        if (const store::MemoCheck check = store::checkMemo(m.title, m.body, format); !check.ok())
            refused.append(
                parsed.where[i] + QStringLiteral("：") + check.reasons().join(QStringLiteral("、")));
    }
    if (!refused.isEmpty()) {
        say(QStringLiteral("何も追加していません。次のメモが取り込めません："));
        for (const QString& r : refused)
            say(QStringLiteral("  ") + r);
        return Refused;
    }

    // Appending one's own export doubles every memo: the counts make that plain.
    const qsizetype before = store::listEntries(key).size();
    // Opened before the first write, so that a first run's password record and the memos are
    // committed together. The early returns below leave the scope without reaching commit().
    store::StoreScope scope;
    if (firstRun)
        if (const store::StoreResult written = store::writeFirstPasswordRecord(key); !written)
            return report(written, {});
    // Comes after the password record, since on a first run the memos need it in the file.
    if (const store::StoreResult added = store::appendMemos(parsed.memos, key); !added)
        return report(added, {});
    const store::StoreResult saved = scope.commit();
    if (!saved)
        return report(saved, {});
    // The list is counted again after the commit: importing 5 memos into a file of 10 says 10 →
    // 15.
    return report(saved,
        QStringLiteral("%1 件のメモを追加しました（ファイルのメモ: %2 件 → %3 件）")
            .arg(parsed.memos.size())
            .arg(before)
            .arg(store::listEntries(key).size()));
}

// Every memo of another settings file, opened with one of the passwords already typed, or
// else with its own, asked for by its name. Refusals are said; nothing when it did not open.
std::optional<std::vector<store::MemoText>> memosOfOtherFile(const QString& path, QStringList& passwords)
{
    // The prompt is a callback, so a password is asked for only when readOtherFile calls for one,
    // and the path in the prompt tells the user which file it is for.
    store::OtherMemos other = store::readOtherFile(
        path, passwords, [&] { return askPassword(path + QStringLiteral(" のパスワード")); },
        store::ShownIn::Terminal);
    if (other.status != store::OtherMemos::Status::Read) {
        if (!other.why.isEmpty())
            say(other.why);
        return std::nullopt;
    }
    // Moved out rather than copied, as other ends here.
    return std::move(other.memos);
}

int mergeFiles(const CommandLine& c)
{
    if (c.operands.size() != 1)
        return usage(
            QStringLiteral("merge には取り込むファイルを 1 つ指定して下さい"), QStringLiteral("merge"));
    const QString target = store::iniPath();
    const QString other = pathArgument(c.operands[0]);
    // Both files are compared with the target before any password is asked. base is empty without
    // --base and is skipped.
    for (const QString& path : {other, c.base})
        if (!path.isEmpty() && platform::isSameFile(path, target)) {
            say(QStringLiteral("取り込めません：") + path + QStringLiteral(" は設定ファイルそのものです"));
            return Refused;
        }

    store::OpenOutcome opened = openFile();
    if (!opened.ok())
        return Refused;
    // The other files are only read, the target staying open under our lock.
    QStringList passwords{opened.typed};
    // Holds the list by reference, so at each way out it wipes what the list contains by then,
    // including passwords added while the other files were read.
    const auto wipePasswords = qScopeGuard([&] {
        for (QString& p : passwords)
            platform::wipe(p);
    });
    const std::optional<std::vector<store::MemoText>> theirs = memosOfOtherFile(other, passwords);
    // Starts as an empty list, not as nothing: a merge without --base then passes the test below
    // and is planned against an empty ancestor. It turns into nothing only when a named base could
    // not be read.
    std::optional<std::vector<store::MemoText>> base = std::vector<store::MemoText>{};
    // Skipped when OTHER was not read, so the user is not asked for another password in vain.
    if (theirs && !c.base.isEmpty())
        base = memosOfOtherFile(c.base, passwords);
    if (!theirs || !base)
        return Refused;

    const store::MergePlan plan = store::planMerge(*theirs, *base, opened.memoKey);
    if (!plan.read)
        return report(plan.read, {});
    // One memo that does not fit stops the whole merge, and all such memos are listed at once.
    if (!plan.refused.isEmpty()) {
        say(QStringLiteral("何も書き込んでいません。次のメモがこのファイルに入りません："));
        for (const QString& r : plan.refused)
            say(QStringLiteral("  ") + r);
        return Refused;
    }
    const store::MergedMemos& merged = plan.merged;
    // The two totals need not differ by the number taken in. With --base, deletions made in OTHER
    // count too: 10 memos, 3 taken in and 1 deleted give 10 → 12.
    const QString counts = QStringLiteral("%1 件 → %2 件（%3 から %4 件）")
                               .arg(plan.ours.size())
                               .arg(merged.memos.size())
                               .arg(other)
                               .arg(merged.incoming.size());
    // Placed after the refusals, so a trial run is refused for the same memos as a real one. The
    // titles go to standard output, the counts to standard error.
    if (c.dryRun) {
        for (const store::MemoText& m : merged.incoming)
            print(m.title + u'\n');
        say(counts + QStringLiteral("：試しただけで、何も書き込んでいません"));
        return Success;
    }
    // A merge that changes nothing succeeds without writing the file.
    if (!plan.changesFile()) {
        say(counts);
        return Success;
    }
    // The whole merged list replaces the old one, not just the memos taken in, since deletions and
    // the order of the list are part of the result.
    return report(store::replaceAllMemos(merged.memos, opened.memoKey), counts);
}

int checkStore(const CommandLine& c)
{
    if (!c.operands.isEmpty())
        return usage(QStringLiteral("check に引数はありません"), QStringLiteral("check"));
    const store::OpenOutcome opened = openFile();
    if (!opened.ok())
        return Refused;
    // Problems inside the file come back as data in check, not as a failed call, so the report is
    // printed for a damaged file too.
    const store::FileCheck check = store::checkFile(opened.memoKey);
    const QString text =
        QStringLiteral("形式: %1\n鍵導出: %2\nメモ: %3 件\n詰まっている: %4\n読めない値: %5 個\n")
            .arg(check.format == store::Format::Vault ? QStringLiteral("強い形式 (vault)")
                                                      : QStringLiteral("従来の形式 (classic)"))
            .arg(check.cost ? crypt::vault::costText(*check.cost) : QStringLiteral("なし"))
            .arg(check.memos)
            .arg(check.compact ? QStringLiteral("はい") : QStringLiteral("いいえ"))
            .arg(check.problems.size());
    // Each problem gets an indented line of its own below the count that ends the text.
    QByteArray out = text.toUtf8();
    for (const QString& p : check.problems)
        out += "  " + p.toUtf8() + '\n';
    // An empty title ends the list, so memos in later slots are not shown. The line names the
    // title key of the slot that hides them.
    if (check.hiddenMemos > 0)
        out += QStringLiteral("隠れたメモ: %1 件（%2 が空で、一覧はそこで終わります）\n")
                   .arg(check.hiddenMemos)
                   .arg(store::titleKey(check.hidingSlot))
                   .toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    // The report was printed either way; the status lets a script tell a file in good order from
    // one with unreadable values or one that is not compact.
    return check.compact && check.problems.isEmpty() ? Success : Refused;
}

int vault(const CommandLine& c)
{
    // The count is tested first, as operands[0] must exist for the comparisons.
    if (c.operands.size() != 1
        || (c.operands[0] != QLatin1String("on") && c.operands[0] != QLatin1String("off")))
        return usage(QStringLiteral("vault on か vault off を指定して下さい"), QStringLiteral("vault"));
    const bool on = c.operands[0] == QLatin1String("on");
    // Refused before a password is asked: the file cannot be opened, or is in that format.
    if (const store::OpenOutcome checked = store::checkBeforePrompt(store::FirstRun::Refused);
        checked.status != store::OpenOutcome::Status::Ready) {
        sayRefusal(checked);
        return Refused;
    }
    // Known before the file is opened, so asking for the format it already has ends without a
    // prompt.
    const store::Format format = store::fileFormat();
    if (on && format == store::Format::Vault) {
        say(store::alreadyVaultText());
        return Refused;
    }
    if (!on && format == store::Format::Classic) {
        say(QStringLiteral("既に従来の形式です"));
        return Refused;
    }
    // Asks for the current password, in either direction.
    const store::OpenOutcome opened = openFile();
    if (!opened.ok())
        return Refused;

    if (on) {
        // Held to the rules of the vault format, the one the file is about to have, not to those
        // of its present one.
        std::optional<QString> password = askNewPassword(store::Format::Vault);
        if (!password)
            return Refused;
        // parseCommand let only two words through, so what is not minimum is default. The option
        // has no effect on vault off.
        const crypt::vault::KdfLimits limits = c.kdfCost == QLatin1String("minimum")
            ? crypt::vault::minimumLimits()
            : crypt::vault::defaultLimits();
        // The old key reads the memos as they are, the new password is for the vault. It is wiped
        // whether or not the change worked.
        const store::StoreResult result = store::enableVault(opened.memoKey, *password, limits);
        platform::wipe(*password);
        return report(result, QStringLiteral("強い形式に変えました"));
    }

    // The classic record keeps the password itself, so it must be one that record can hold.
    const QString bad = store::checkNewPassword(opened.typed, store::Format::Classic).unencodable;
    // Refused before disableVault is called, so the file stays a vault.
    if (!bad.isEmpty()) {
        say(store::notClassicPasswordText(bad)
            + QStringLiteral("\n先にプログラムでパスワードを変更して下さい"));
        return Refused;
    }
    // Takes the password as typed, not the memo key, because that is what the classic record
    // keeps.
    return report(store::disableVault(opened.typed), QStringLiteral("従来の形式に戻しました"));
}

// option and value count only while error is empty; after an error they may still hold their
// defaults.
struct ConfigChange {
    store::Option option = store::Option::AutoLock;
    int value = 0;
    QString error; // wrong usage
};

// "NAME VALUE" of config, checked before the file is locked: wrong usage is told as such
// also while the program holds the file.
ConfigChange configChange(const QStringList& args)
{
    // Called twice for a change: by run() before the lock, and by config() to get the values it
    // then writes.
    ConfigChange c;
    // value(0) gives an empty string for an empty list, where args[0] would be out of range. The
    // name is checked before the count, so the later messages can name the setting.
    const std::optional<store::Option> option = store::optionNamed(args.value(0));
    if (!option) {
        c.error = QStringLiteral("知らない設定です：") + args.value(0);
        return c;
    }
    c.option = *option;
    const store::OptionRule& rule = store::ruleOf(*option);
    if (args.size() != 2) {
        c.error = QStringLiteral("config %1 には値を 1 つ指定して下さい").arg(QLatin1String(rule.name));
        return c;
    }
    // Gives nothing for text that is no number in range. auto-lock 1441 ends here, with a message
    // that names 0 to 1440.
    const std::optional<int> value = store::parseOptionValue(*option, args[1]);
    if (!value)
        c.error = QStringLiteral("%1 は 0〜%2 の整数です（%3、0 で切）")
                      .arg(QLatin1String(rule.name))
                      .arg(rule.maximum)
                      .arg(QString::fromUtf8(rule.unit));
    else
        c.value = *value;
    return c;
}

// Settings are no secret: they take no password, and the listing works beside the program.
int config(const CommandLine& c)
{
    const QStringList& args = c.operands;
    if (args.isEmpty()) {
        // Told before the listing, so that settings which cannot be read are not printed as
        // switched off.
        if (const QString failed = store::readFailure(); !failed.isEmpty()) {
            say(store::readFailureText(failed, store::ShownIn::Terminal));
            return Refused;
        }
        QByteArray out;
        for (const store::OptionRule& rule : store::optionRules()) {
            const QString stored = store::storedOptionText(rule.option);
            const std::optional<int> value = store::parseOptionValue(rule.option, stored);
            // An option that was never stored counts as 0 without a word. One stored with a value
            // out of range is also printed as 0, but standard error says so, which keeps the
            // output at one plain line for each option.
            if (!stored.isEmpty() && !value)
                say(QStringLiteral("%1 の値「%2」は 0〜%3 の整数でないので切として扱います")
                        .arg(QLatin1String(rule.name), stored)
                        .arg(rule.maximum));
            out += QByteArray(rule.name) + ' ' + QByteArray::number(value.value_or(0)) + '\n';
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        return Success;
    }
    // run() has refused wrong usage already; parsing again gives the option and value to write.
    const ConfigChange change = configChange(args);
    if (!change.error.isEmpty())
        return usage(change.error);
    // A change needs a file that exists, so a mistyped --file is told instead of making a new file
    // of settings.
    if (!QFile::exists(store::iniPath())) {
        say(QStringLiteral("設定ファイルがありません：") + store::iniPath());
        return Refused;
    }
    const QString name = QLatin1String(store::ruleOf(change.option).name);
    // The value 0 is told as switched off, any other with the unit of its option.
    return report(store::writeOption(change.option, change.value),
        change.value == 0 ? QStringLiteral("%1 を切にしました").arg(name)
                          : QStringLiteral("%1 を %2 %3にしました")
                                .arg(name)
                                .arg(change.value)
                                .arg(QString::fromUtf8(store::ruleOf(change.option).unit)));
}

// Shared by the parser of the tool and those of the commands. parse() does not act on help by
// itself, so each place that parses tests for it.
QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("この説明")};
}

// The options are constants because they are used twice: in the table of commands, and by
// parseCommand to look up their values.
const QCommandLineOption FormatOption(QStringLiteral("format"),
    QStringLiteral("json か csv。省略すると FILE の拡張子 .json / .csv で決まり、\n"
                   "どちらでもなければ json"),
    QStringLiteral("json|csv"));
const QCommandLineOption OutputOption(
    QStringLiteral("output"), QStringLiteral("標準出力でなく FILE に書き出します"), QStringLiteral("FILE"));
const QCommandLineOption KdfCostOption(QStringLiteral("kdf-cost"),
    QStringLiteral("鍵導出のコスト。minimum は libsodium の最小\n（試験用、安全ではありません）"),
    QStringLiteral("default|minimum"));

const QCommandLineOption BaseOption(QStringLiteral("base"),
    QStringLiteral("二つのファイルの共通の祖先（git の %O）。これより後の OTHER の\n"
                   "変更と削除を取り込みます"),
    QStringLiteral("BASE"));
const QCommandLineOption DryRunOption(
    QStringLiteral("dry-run"), QStringLiteral("取り込むメモのタイトルを表示するだけで、書き込みません"));

// Qt shows the name when syntax is empty. config splits a pair of brackets over its two operands,
// so that its usage line reads [NAME VALUE].
struct Argument {
    QString name, description, syntax;
};

// One subcommand: its lines in the tool's help, and its own parser's options and operands.
struct Command {
    // Matched exactly against the first operand of the tool.
    QString name;
    QString summary; // its forms and what it does, for the tool's help
    QString description; // at the top of its own help
    QList<QCommandLineOption> options;
    QList<Argument> arguments;
    // Called by run() with the lock held, except for config without operands, which runs without
    // it.
    int (*run)(const CommandLine&);
    // Lets run() make the folder of the settings file. import sets it, as it can be a first run.
    bool mayCreateFile = false;
    // Operands that start with a minus are values (config auto-lock -1), not options.
    bool operandsAfterOptions = false;
};

// Built once, at the first call. The order here is the order in the tool's help, and entries that
// leave out the last two flags get false for them.
const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
        {QStringLiteral("export"),
            QStringLiteral("  export [--format json|csv] [--output FILE]\n"
                           "                 生きているメモをすべて一覧の順に書き出します（平文です）\n"),
            QStringLiteral("生きているメモをすべて一覧の順に書き出します（平文です）。"),
            {FormatOption, OutputOption}, {}, exportMemos},
        {QStringLiteral("import"),
            QStringLiteral(
                "  import [--format json|csv] FILE\n"
                "                 FILE のメモを一覧の最後に追加します（置き換えや復元ではありません）\n"),
            QStringLiteral("FILE のメモを一覧の最後に追加します（置き換えや復元ではありません）。\n"
                           "パスワードの記録がないファイルには、新しいパスワードで追加します。"),
            {FormatOption}, {{QStringLiteral("FILE"), QStringLiteral("読み込むファイル"), {}}}, importMemos,
            true},
        {QStringLiteral("check"),
            QStringLiteral(
                "  check          "
                "ファイル全体を読み、形式・鍵導出のコスト・件数・詰まり具合・読めない値を報告します\n"),
            QStringLiteral(
                "ファイル全体を読み、形式・鍵導出のコスト・件数・詰まり具合・読めない値を"
                "標準出力に報告します。\nすべて読めて詰まっていれば 0、そうでなければ 1 で終わります。"),
            {}, {}, checkStore},
        {QStringLiteral("vault"),
            QStringLiteral("  vault on [--kdf-cost default|minimum]\n"
                           "                 従来の形式から強い形式（vault）に変えます\n"
                           "  vault off      強い形式から従来の形式に戻します\n"),
            QStringLiteral(
                "on: 従来の形式から強い形式（vault）に変えます。新しいパスワードを 2 回求めます。\n"
                "off: 強い形式から従来の形式に戻します。"),
            {KdfCostOption}, {{QStringLiteral("on|off"), QStringLiteral("変える向き"), {}}}, vault},
        {QStringLiteral("merge"),
            QStringLiteral("  merge [--base BASE] [--dry-run] OTHER\n"
                           "                 OTHER にあってこのファイルにないメモを取り込みます\n"),
            QStringLiteral("OTHER（同期ソフトが残した競合のコピーなど）にあってこのファイルにないメモを\n"
                           "取り込みます。同じタイトルで本文の違うメモは両方残し、OTHER のものの\n"
                           "タイトルに「（統合）」を付けます。OTHER のパスワードが違えば、それを求めます。"),
            {BaseOption, DryRunOption}, {{QStringLiteral("OTHER"), QStringLiteral("取り込むファイル"), {}}},
            mergeFiles},
        {QStringLiteral("config"),
            QStringLiteral(
                "  config         設定を 1 行に 1 つ表示します（0 は切）\n"
                "  config auto-lock MINUTES\n"
                "                 キーボードもマウスも MINUTES 分使われないと、また画面の保護が\n"
                "                 始まるとすぐに、タイトルを隠してパスワードを求めます（0〜1440、0 で切）\n"
                "  config clipboard-clear SECONDS\n"
                "                 メモからコピーした文字を SECONDS 秒後、画面のロック時と終了時に\n"
                "                 クリップボードから消します（0〜3600、0 で切）\n"),
            QStringLiteral(
                "NAME VALUE がなければ、設定を 1 行に 1 つ表示します（0 は切）。パスワードは要りません。"),
            {},
            {{QStringLiteral("NAME"),
                 QStringLiteral("auto-lock: キーボードもマウスも VALUE 分使われないと、\n"
                                "また画面の保護が始まるとすぐに、タイトルを隠して\n"
                                "パスワードを求めます（0〜1440、0 で切）\n"
                                "clipboard-clear: メモからコピーした文字を VALUE 秒後、\n"
                                "画面のロック時と終了時にクリップボードから消します\n"
                                "（0〜3600、0 で切）"),
                 QStringLiteral("[NAME")},
                {QStringLiteral("VALUE"), QStringLiteral("新しい値"), QStringLiteral("VALUE]")}},
            config, false, true},
    };
    return all;
}

// Qt's help starts "Usage: <the path it was started by> [options]": name the tool as a user
// types it, with the command after its global options.
QString helpOf(const QCommandLineParser& parser, const QString& command)
{
    QString text = parser.helpText();
    const QString started = QCoreApplication::arguments().constFirst();
    // Only the first occurrence is replaced, which is the one in the usage line. If the path is
    // not in the text, the help stays as Qt wrote it.
    const qsizetype at = text.indexOf(started);
    if (at >= 0)
        text.replace(at, started.size(),
            command.isEmpty() ? QStringLiteral("memokura-tool")
                              : QStringLiteral("memokura-tool [全体のオプション] ") + command);
    return text;
}

// Flushed at once, so the text keeps its place among messages on standard error when both go to
// one terminal.
void print(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// Each parser knows just the options of its own command, and Qt prints a warning when asked for
// another. parseCommand therefore tests here first. Options are compared by their names, as
// QCommandLineOption has no equality operator.
bool takes(const Command& command, const QCommandLineOption& option)
{
    return std::any_of(command.options.begin(), command.options.end(),
        [&](const QCommandLineOption& o) { return o.names() == option.names(); });
}

// The command's own options and operands; a usage status when they are wrong or when its help
// was asked for.
std::variant<CommandLine, int> parseCommand(const Command& command, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(command.description);
    parser.addOptions(command.options);
    parser.addOption(helpOption());
    for (const Argument& a : command.arguments)
        parser.addPositionalArgument(a.name, a.description, a.syntax);
    // Without this mode the -1 of config auto-lock -1 would be an unknown option; as an operand it
    // reaches configChange, whose message gives the range.
    if (command.operandsAfterOptions)
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // parse() skips the first entry as the program's name, so the command's name is put there.
    if (!parser.parse(QStringList{command.name} + args))
        return usage(parser.errorText(), command.name);
    // Tested before the option values, so --help works beside a wrong --format. The status
    // returned makes run() end without touching the file.
    if (parser.isSet(QStringLiteral("help"))) {
        print(helpOf(parser, command.name)
            + QStringLiteral("\n全体のオプションは memokura-tool --help で表示します\n"));
        return Success;
    }
    CommandLine c;
    // Not counted here: each command checks how many operands it takes.
    c.operands = parser.positionalArguments();
    if (takes(command, FormatOption) && parser.isSet(FormatOption)) {
        // An option given with an empty or unknown value is refused, while one not given leaves
        // format empty.
        c.format = formatNamed(parser.value(FormatOption));
        if (!c.format)
            return usage(QStringLiteral("--format は json か csv です"), command.name);
    }
    // value() gives an empty string for an option that was not given, and output then keeps its
    // meaning of standard output.
    if (takes(command, OutputOption))
        c.output = pathArgument(parser.value(OutputOption));
    if (takes(command, KdfCostOption) && parser.isSet(KdfCostOption)) {
        c.kdfCost = parser.value(KdfCostOption);
        if (c.kdfCost != QLatin1String("default") && c.kdfCost != QLatin1String("minimum"))
            return usage(QStringLiteral("--kdf-cost は default か minimum です"), command.name);
    }
    if (takes(command, BaseOption))
        c.base = pathArgument(parser.value(BaseOption));
    if (takes(command, DryRunOption))
        c.dryRun = parser.isSet(DryRunOption);
    return c;
}

// Joins Qt's help for the global options with the summaries of the commands, in the order of the
// table.
QString toolHelp(const QCommandLineParser& parser)
{
    QString text =
        helpOf(parser, {}) + QStringLiteral("\nコマンド（それぞれの説明は memokura-tool COMMAND --help）:\n");
    for (const Command& command : commands())
        text += command.summary;
    return text + QStringLiteral("\n終了状態: 0 成功、1 拒否または失敗、2 使い方の誤り\n");
}

// Parses the global options, then the command's own, and only then turns to the file: its path,
// the check of its place, its folder, the lock, the command. Usage errors found by the parsers
// thus end with 2 before anything is locked or asked.
int run()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("設定ファイルのメモを端末から扱います。"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
        QStringLiteral("設定ファイル。既定は、") + store::defaultPlaceText()
            + QStringLiteral("。使うパスは標準エラーに出ます"),
        QStringLiteral("PATH"));
    const QCommandLineOption passwordStdinOption(QStringLiteral("password-stdin"),
        QStringLiteral("パスワードを端末でなく標準入力から 1 行ずつ読みます"));
    const QCommandLineOption acceptOlderOption(QStringLiteral("accept-older"),
        QStringLiteral("このコンピューターで前に開いたものより古いコピーのファイルや、強い形式の\n"
                       "ファイルがあったパスでの最初の実行を、そのまま受け入れます"));
    parser.addOptions({fileOption, passwordStdinOption, acceptOlderOption, helpOption()});
    parser.addPositionalArgument(
        QStringLiteral("COMMAND"), QStringLiteral("下のコマンドのどれか"), QStringLiteral("COMMAND ..."));
    // Everything from the command on is the command's own, for its own parser.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // parse() rather than process(), which would print an error in its own form and end the
    // program itself; here the status stays the tool's.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(toolHelp(parser));
        return Success;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage(QStringLiteral("コマンドを指定して下さい"));
    // For --file a.ini export --format csv this leaves the name export and the arguments --format
    // csv for the command's parser.
    const QString name = args.takeFirst();
    const auto command =
        std::find_if(commands().begin(), commands().end(), [&](const Command& c) { return c.name == name; });
    if (command == commands().end())
        return usage(QStringLiteral("知らないコマンドです：") + name);
    const std::variant<CommandLine, int> parsed = parseCommand(*command, args);
    // A status here means that parseCommand has printed the help or the usage error already.
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const CommandLine& line = std::get<CommandLine>(parsed);
    // Read from the global parser, so both options have to stand before the command.
    g_passwordStdin = parser.isSet(passwordStdinOption);
    g_acceptOlder = parser.isSet(acceptOlderOption);

    // Set before the first use of iniPath() below, as the message, the place check and the lock
    // all go by it.
    if (parser.isSet(fileOption))
        store::setIniPath(pathArgument(parser.value(fileOption)));
    // Told by its function. config differs in two ways: its operands are checked before the lock,
    // and without operands it needs no lock at all.
    const bool isConfig = command->run == config;
    if (isConfig && !line.operands.isEmpty())
        if (const ConfigChange c = configChange(line.operands); !c.error.isEmpty())
            return usage(c.error, name);
    // On standard error, so the path does not end up in exported data.
    say(QStringLiteral("設定ファイル：") + store::iniPath());
    if (isConfig && line.operands.isEmpty())
        return config(line);
    // Comes before the folder is made, the lock is taken and a password is asked, so a refused
    // place is left as it was.
    if (const QString unsafe = store::unsafePlaceMessage(); !unsafe.isEmpty()) {
        say(unsafe);
        return Refused;
    }
    // Only a command that may make the file makes its folder, before the lock as the program does.
    if (command->mayCreateFile)
        store::makeIniFolder();
    // The program and the tool never write the file at once.
    const platform::LockResult lock = platform::lockSettingsFile(store::iniPath());
    // Told apart from other lock failures because the user can act on it, by closing the program.
    if (lock.status == platform::LockResult::Status::HeldElsewhere) {
        say(QStringLiteral("Memokura がこのファイルを使っています。終了してからもう一度実行して下さい：")
            + store::iniPath());
        return Refused;
    }
    if (lock.status != platform::LockResult::Status::Taken) {
        say(QStringLiteral("設定ファイルをロックできませんでした：") + store::iniPath()
            + QStringLiteral(" : ") + lock.error);
        return Refused;
    }
    // lock is a local of run() and lives until it returns, so the command and closeStore() both
    // run while it is held.
    const int status = command->run(line);
    store::closeStore();
    return status;
}

} // namespace
} // namespace memokura::tool

int main(int argc, char** argv)
{
    // Passwords and memo bodies pass through this process: no core dump of it, as of the program.
    memokura::platform::protectProcessMemory();
    memokura::platform::writeStandardOutputAsBytes();
    // Must exist before run(), which takes the arguments from it.
    QCoreApplication app(argc, argv);
    // Installed before run(), where Qt's parser makes the help and error texts that the user
    // reads.
    memokura::platform::installQtTranslation();
    return memokura::tool::run();
}
