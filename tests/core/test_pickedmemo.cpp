// Which memo of a file that another writer changed is the one the user had selected.
#include <gtest/gtest.h>

#include "memofile.h"
#include "rowname.h"
#include "store/keys.h"
#include "store/memos.h"
#include "tempini.h"

#include <vector>

using namespace memokura;
using namespace memokura::store;
using memofile::Memo;

namespace {

const QString Key = QStringLiteral("pw");
// The second X, in slot 3, is selected.
const std::vector<Memo> Before = {{"A", "a"}, {"X", "first"}, {"C", "c"}, {"X", "second"}, {"X", "third"}};

// Puts the memo's stored texts as they are into slot of the file on disk, as a pack elsewhere
// moves them.
void putStoredAt(const TempIni& ini, int slot, const PickedMemo& memo)
{
    QByteArray bytes = ini.bytes();
    for (const auto& [key, stored] :
        {std::pair(titleKey(slot), memo.storedTitle), std::pair(dataKey(slot), memo.storedBody)})
        bytes.replace((key + "=" + ReadIni(ListSection, key) + "\r\n").toLatin1(),
            (key + "=" + stored + "\r\n").toLatin1());
    ini.write(bytes);
    ASSERT_EQ(pickMemo(slot).storedBody, memo.storedBody);
}

struct FindCase {
    const char* what;
    std::vector<Memo> after;
    int movedTo; // the slot that holds the selected memo's stored texts; -1 for none
    bool storedRead; // whether the selection's stored texts were read
    int expected;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class FindPicked : public testing::TestWithParam<FindCase> { };

TEST_P(FindPicked, KnowsTheSelectedMemoInTheChangedList)
{
    const FindCase& c = GetParam();
    TempIni ini(memofile::fileOf(Before, Key));
    const PickedMemo picked = pickMemo(3);
    const SelectedMemo selected{"X", 1, c.storedRead ? picked : PickedMemo{}};
    ini.write(memofile::fileOf(c.after, Key));
    if (c.movedTo >= 0)
        putStoredAt(ini, c.movedTo, picked);
    EXPECT_EQ(findPicked(listEntries(Key), selected, Key), c.expected);
}

const std::vector<Memo> PackedElsewhere = {{"C", "c"}, {"X", "moved"}, {"X", "third"}};

INSTANTIATE_TEST_SUITE_P(Table, FindPicked,
    testing::Values(FindCase{"moved down as stored by a pack elsewhere", PackedElsewhere, 1, true, 1},
        FindCase{"moved as stored behind a copy of its text", {{"X", "second"}, {"X", "moved"}}, 1, true, 1},
        FindCase{"stored again under the same title and body", {{"C", "c"}, {"X", "second"}, {"X", "third"}},
            -1, true, 1},
        FindCase{"changed under the same title: the one of the same rank",
            {{"A", "a"}, {"X", "one"}, {"X", "two"}, {"X", "three"}}, -1, true, 2},
        FindCase{"fewer of its title left: the last of them", {{"X", "other"}, {"C", "c"}}, -1, true, 0},
        FindCase{"its title gone", {{"A", "a"}, {"C", "c"}}, -1, true, -1},
        FindCase{"stored texts not read: by rank alone", PackedElsewhere, 1, false, 2}),
    [](const auto& info) { return rowName(info.param.what); });

// At the unlock only the very stored texts count: a memo stored again is not found.
TEST(FindStored, FindsTheStoredTextsWhereverTheyLieAndInTheirOwnSlotFirst)
{
    TempIni ini(memofile::fileOf(Before, Key));
    const PickedMemo picked = pickMemo(3);
    const QByteArray original = ini.bytes();

    ini.write(memofile::fileOf(PackedElsewhere, Key));
    putStoredAt(ini, 1, picked);
    EXPECT_EQ(findStored(listEntries(Key), picked), 1) << "moved down by a pack";

    ini.write(memofile::fileOf(Before, Key));
    EXPECT_EQ(findStored(listEntries(Key), picked), -1) << "stored again";

    ini.write(original);
    putStoredAt(ini, 0, picked);
    EXPECT_EQ(findStored(listEntries(Key), picked), 3) << "a copy in slot 0 too: its own slot wins";
}

} // namespace
