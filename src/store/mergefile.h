#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "store/mergememos.h"
#include "store/wholefile.h"
#include "store/wording.h"

// Another copy of the settings file brought into the file in force, the same for the program
// and the tool: the other file read under its own password while the file in force stays open,
// then the merge checked against what the file in force can hold.
namespace memokura::store {

struct OtherMemos {
    enum class Status {
        Read,
        NeedsPassword, // none of the passwords opens it, and nobody was asked
        Cancelled, // no password came (the asker has said why)
        WrongPassword,
        Refused, // it cannot be read, holds no record, or a value does not open
    };
    Status status = Status::Refused;
    QString why; // WrongPassword, Refused: the path and what is wrong, in words for the user
    std::vector<MemoText> memos;
};
// What the other file's password is asked with; nothing when none came.
using AskOtherPassword = std::function<std::optional<QString>()>;

// Every memo of the file at path, opened with the vault this run holds when the file has the
// same record, else with one of passwords, else with what ask returns, which is then added to
// passwords. Without ask, NeedsPassword. The file in force is as it was afterwards. Not inside
// a StoreScope.
OtherMemos readOtherFile(
    const QString& path, QStringList& passwords, const AskOtherPassword& ask, ShownIn shown);

struct MergePlan {
    StoreResult read; // of the file in force's memos
    std::vector<MemoText> ours;
    MergedMemos merged;
    // Each memo that comes in and that the file in force cannot hold, by title and why.
    QStringList refused;
    bool changesFile() const { return merged.memos != ours; }
};
// The merge of theirs (with base, its common ancestor with ours, when there is one) into the
// memos of the file in force, under memoKey.
MergePlan planMerge(
    const std::vector<MemoText>& theirs, const std::vector<MemoText>& base, const QString& memoKey);

} // namespace memokura::store
