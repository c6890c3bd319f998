#include "store/mergememos.h"

#include <QHash>

#include <optional>
#include <utility>

#include "store/memorules.h"

namespace memokura::store {

namespace {

// A memo as the file keeps it, line breaks as CR LF: what two copies are compared by.
using Key = std::pair<QString, QString>;
Key keyOf(const MemoText& memo) { return {memo.title, bodyWithCrLf(memo.body)}; }

// How many times each memo stands in a list: a list may hold the same memo twice, and each
// copy is matched once.
QHash<Key, int> countsOf(const std::vector<MemoText>& memos)
{
    QHash<Key, int> counts;
    for (const MemoText& memo : memos)
        ++counts[keyOf(memo)];
    return counts;
}

// memos less every memo of minus, each copy once.
std::vector<MemoText> without(const std::vector<MemoText>& memos, const std::vector<MemoText>& minus)
{
    QHash<Key, int> left = countsOf(minus);
    std::vector<MemoText> out;
    for (const MemoText& memo : memos) {
        auto it = left.find(keyOf(memo));
        if (it != left.end() && *it > 0)
            --*it;
        else
            out.push_back(memo);
    }
    return out;
}

// The title cut so that the mark fits in the title limit, a surrogate pair never split.
QString markedTitle(const QString& title)
{
    const int room = TitleLimit - MergedTitleMark.size();
    QString cut;
    int characters = 0;
    for (qsizetype i = 0; i < title.size() && characters < room; ++i, ++characters) {
        cut += title.at(i);
        if (title.at(i).isHighSurrogate() && i + 1 < title.size() && title.at(i + 1).isLowSurrogate())
            cut += title.at(++i);
    }
    return cut + MergedTitleMark;
}

} // namespace

MergedMemos mergeMemos(
    const std::vector<MemoText>& ours, const std::vector<MemoText>& theirs, const std::vector<MemoText>& base)
{
    MergedMemos merged;
    // What theirs changed since base: the memos it no longer has, and those it has anew.
    const std::vector<MemoText> theirsDropped = without(base, theirs);
    const std::vector<MemoText> theirsAdded = without(theirs, base);

    // A memo theirs dropped goes only while ours still holds it as base had it; the place it
    // leaves takes theirs' new version of the same title, so a changed memo stays in place.
    QHash<Key, int> dropping = countsOf(theirsDropped);
    std::vector<std::optional<MemoText>> places;
    QHash<QString, std::vector<size_t>> freedByTitle;
    for (const MemoText& memo : ours) {
        auto it = dropping.find(keyOf(memo));
        if (it != dropping.end() && *it > 0) {
            --*it;
            ++merged.removed;
            freedByTitle[memo.title].push_back(places.size());
            places.emplace_back();
        } else {
            places.emplace_back(memo);
        }
    }

    QHash<Key, int> present;
    QHash<QString, int> titles;
    for (const auto& slot : places) {
        if (slot) {
            ++present[keyOf(*slot)];
            ++titles[slot->title];
        }
    }
    std::vector<MemoText> appended;
    for (const MemoText& memo : theirsAdded) {
        auto it = present.find(keyOf(memo));
        if (it != present.end() && *it > 0) {
            --*it; // ours has it already: the same change made on both sides
            continue;
        }
        MemoText coming = memo;
        if (titles.value(memo.title) > 0) {
            coming.title = markedTitle(memo.title);
            auto marked = present.find(keyOf(coming));
            if (marked != present.end() && *marked > 0) {
                --*marked; // merged in before
                continue;
            }
        }
        ++titles[coming.title];
        merged.incoming.push_back(coming);
        auto freed = freedByTitle.find(memo.title);
        if (coming.title == memo.title && freed != freedByTitle.end() && !freed->empty()) {
            places[freed->front()] = coming;
            freed->erase(freed->begin());
        } else {
            appended.push_back(coming);
        }
    }
    for (const auto& slot : places)
        if (slot)
            merged.memos.push_back(*slot);
    merged.memos.insert(merged.memos.end(), appended.begin(), appended.end());
    return merged;
}

} // namespace memokura::store
