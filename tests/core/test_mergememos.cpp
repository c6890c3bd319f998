// Merging the memos of another copy of the file: two-way, and three-way against the common
// ancestor, as memo lists in and out.
#include <gtest/gtest.h>

#include "rowname.h"
#include "store/memorules.h"
#include "store/mergememos.h"

namespace memokura::store {

void PrintTo(const MemoText& m, std::ostream* os)
{
    *os << '{' << m.title.toStdString() << " | " << m.body.toStdString() << '}';
}

namespace {

using Memos = std::vector<MemoText>;

struct MergeCase {
    const char* name;
    Memos ours;
    Memos theirs;
    Memos base;
    Memos expected;
    int incoming;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public ::testing::TestWithParam<MergeCase> { };

TEST_P(MergeTest, GivesTheExpectedList)
{
    const MergeCase& c = GetParam();
    const MergedMemos merged = mergeMemos(c.ours, c.theirs, c.base);
    EXPECT_EQ(merged.memos, c.expected);
    EXPECT_EQ(int(merged.incoming.size()), c.incoming);
    // Merging the result again brings nothing more: a second run of the same merge is harmless.
    const MergedMemos again = mergeMemos(merged.memos, c.theirs, c.base);
    EXPECT_EQ(again.memos, merged.memos);
    EXPECT_TRUE(again.incoming.empty());
}

const MemoText bank{"Bank", "1234"};
const MemoText bankNew{"Bank", "5678"};
const MemoText bankMarked{"Bank（統合）", "5678"};
const MemoText mail{"Mail", "secret"};
const MemoText wifi{"Wi-Fi", "pass"};

INSTANTIATE_TEST_SUITE_P(Lists, MergeTest,
    ::testing::Values(
        // Two-way: what theirs has and ours lacks comes in after ours.
        MergeCase{"TwoWayBringsWhatIsMissing", {bank, mail}, {mail, wifi}, {}, {bank, mail, wifi}, 1},
        MergeCase{"TwoWayKeepsAMemoInBothOnce", {bank}, {bank}, {}, {bank}, 0},
        MergeCase{"TwoWayKeepsBothBodiesOfATitle", {bank}, {bankNew}, {}, {bank, bankMarked}, 1},
        MergeCase{"LineBreaksCompareAsStored", {{"T", "a\r\nb"}}, {{"T", "a\nb"}}, {}, {{"T", "a\r\nb"}}, 0},
        MergeCase{"TwoWayIntoAnEmptyFile", {}, {bank, mail}, {}, {bank, mail}, 2},
        // Three-way: what theirs changed since base, applied to ours.
        MergeCase{"DeletedThereAndKeptHereGoes", {bank, mail}, {mail}, {bank, mail}, {mail}, 0},
        MergeCase{"DeletedHereAndKeptThereStaysDeleted", {mail}, {bank, mail}, {bank, mail}, {mail}, 0},
        MergeCase{"ChangedThereTakesTheChangeInPlace", {bank, mail}, {bankNew, mail}, {bank, mail},
            {bankNew, mail}, 1},
        MergeCase{"ChangedHereKeepsIt", {bankNew, mail}, {bank, mail}, {bank, mail}, {bankNew, mail}, 0},
        MergeCase{"ChangedOnBothSidesTheSameIsOnce", {bankNew}, {bankNew}, {bank}, {bankNew}, 0},
        MergeCase{"ChangedOnBothSidesDifferentlyKeepsBoth", {{"Bank", "9999"}, mail}, {bankNew, mail},
            {bank, mail}, {{"Bank", "9999"}, mail, bankMarked}, 1},
        MergeCase{"AddedOnBothSides", {bank, mail}, {bank, wifi}, {bank}, {bank, mail, wifi}, 1},
        MergeCase{"DeletedThereAndChangedHereKeepsTheChange", {bankNew}, {}, {bank}, {bankNew}, 0}),
    [](const auto& info) { return rowName(info.param.name); });

TEST(MergedTitle, TheMarkFitsInTheTitleLimitWithoutSplittingACharacter)
{
    const QString pair = QString::fromUtf8("😀");
    struct Row {
        QString title;
        QString marked;
    } rows[] = {
        {QString(TitleLimit, u'x'), QString(TitleLimit - MergedTitleMark.size(), u'x') + MergedTitleMark},
        // A surrogate pair counts as one character and stays whole.
        {pair.repeated(TitleLimit), pair.repeated(TitleLimit - MergedTitleMark.size()) + MergedTitleMark},
        {QStringLiteral("Bank"), QStringLiteral("Bank") + MergedTitleMark},
    };
    for (const Row& row : rows) {
        const MergedMemos merged = mergeMemos({{row.title, "a"}}, {{row.title, "b"}});
        ASSERT_EQ(merged.memos.size(), 2u);
        EXPECT_EQ(merged.memos[1].title, row.marked);
        EXPECT_TRUE(checkMemo(merged.memos[1].title, "b", Format::Vault).ok());
    }
}

} // namespace
} // namespace memokura::store
