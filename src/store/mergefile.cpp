/*
 * Brings in another settings file's memos in two steps that the caller joins. readOtherFile turns
 * the store to that file through an OtherFileScope, seeks a key in the open vault, the known
 * passwords, a classic record's own password and last the user, then reads the memos with it. That
 * scope ends on return, so planMerge reads the file in force again; it returns the merged list
 * without storing it.
 */
#include "store/mergefile.h"

#include <utility>

#include "platform/core/text.h"
#include "store/inipath.h"
#include "store/memocodec.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/openfile.h"

namespace memokura::store {

OtherMemos readOtherFile(
    const QString& path, QStringList& passwords, const AskOtherPassword& ask, ShownIn shown)
{
    OtherMemos out;
    // Moves out away, so its result must be returned at once.
    const auto refuse = [&](OtherMemos::Status status, const QString& text) {
        out.status = status;
        out.why = path + QStringLiteral(" : ") + text;
        return std::move(out);
    };
    if (StoreScope::anyOpen())
        return refuse(OtherMemos::Status::Refused, QStringLiteral("保存の途中です"));
    OtherFileScope aside(path);
    const OpenOutcome checked = checkBeforePrompt(FirstRun::Refused);
    if (checked.status != OpenOutcome::Status::Ready)
        return refuse(OtherMemos::Status::Refused, openRefusalText(checked, shown));

    // A sync client's copy keeps the record it had here: the key this run holds opens it
    // without a password, even a vault's, whose password the run does not keep.
    std::optional<QString> key;
    // Empty but set: a vault's key stays in the store, so only an unset key means that nothing has
    // opened the file.
    if (openVault())
        key = QString();
    if (!key) {
        aside.setVaultAside();
        for (const QString& tried : passwords)
            if ((key = openStore(tried)))
                break;
    }
    // A classic record keeps its password: that of a copy made before this file became a vault
    // opens it when it is still the vault's.
    if (const crypt::vault::Vault* vault = aside.vaultAside(); !key && vault) {
        std::optional<QString> stored = storedPassword();
        if (stored && vault->isPassword(*stored))
            key = openStore(*stored);
        if (stored)
            platform::wipe(*stored);
    }
    if (!key) {
        if (!ask) {
            out.status = OtherMemos::Status::NeedsPassword;
            return out;
        }
        std::optional<QString> typed = ask();
        if (!typed) {
            out.status = OtherMemos::Status::Cancelled;
            return out;
        }
        key = openStore(*typed);
        if (!key) {
            platform::wipe(*typed);
            OpenOutcome wrong;
            wrong.status = OpenOutcome::Status::WrongPassword;
            return refuse(OtherMemos::Status::WrongPassword, openRefusalText(wrong, shown));
        }
        // Added only once it has opened the file, so a later call with the same list tries it
        // before asking.
        passwords.append(std::move(*typed));
    }
    AllMemos all = readAllMemos(*key);
    // Wiped before the result is looked at, so a failed read is covered too.
    platform::wipe(*key);
    if (!all.result)
        return refuse(OtherMemos::Status::Refused, all.result.userText);
    out.status = OtherMemos::Status::Read;
    out.memos = std::move(all.memos);
    return out;
}

MergePlan planMerge(
    const std::vector<MemoText>& theirs, const std::vector<MemoText>& base, const QString& memoKey)
{
    MergePlan plan;
    AllMemos ours = readAllMemos(memoKey);
    plan.read = ours.result;
    // After a failed read both lists stay empty, so changesFile() is false and only read tells of
    // the failure.
    if (!plan.read)
        return plan;
    plan.ours = std::move(ours.memos);
    plan.merged = mergeMemos(plan.ours, theirs, base);
    const Format format = fileFormat();
    // Checked after the merge, so a title is judged with its mark. Two reasons against a memo A
    // make one entry: 「A」：first、second.
    for (const MemoText& m : plan.merged.incoming)
        if (const MemoCheck check = checkMemo(m.title, m.body, format); !check.ok())
            plan.refused.append(
                QStringLiteral("「%1」：").arg(m.title) + check.reasons().join(QStringLiteral("、")));
    return plan;
}

} // namespace memokura::store
