#pragma once
#include <QString>

#include <vector>

#include "store/wholefile.h"

// Bringing the memos of another copy of the file into this one: the copy a sync client kept
// beside the file after both machines changed it, or the other side of a git merge.
namespace memokura::store {

// Added to the title of a memo that comes in beside one of the same title and another body,
// so that both versions are kept and told apart in the list.
inline const QString MergedTitleMark = QStringLiteral("（統合）");

struct MergedMemos {
    std::vector<MemoText> memos; // the result, in this file's order, new memos after
    std::vector<MemoText> incoming; // the memos that come from the other copy, as they come in
    int removed = 0; // memos the other copy deleted since base, gone from the result
};

// Memos are the same when their titles and bodies read the same (line breaks as stored).
// Without base, every memo of theirs that ours lacks comes in. With base, the common
// ancestor, what theirs changed since base is applied to ours: a memo theirs deleted and ours
// kept as it was goes, a memo theirs changed takes the change, a memo theirs added comes in.
// A memo that comes in beside one of ours with the same title and another body, a change
// made on both sides, keeps its body and takes MergedTitleMark on its title, within the limit.
MergedMemos mergeMemos(const std::vector<MemoText>& ours, const std::vector<MemoText>& theirs,
    const std::vector<MemoText>& base = {});

} // namespace memokura::store
