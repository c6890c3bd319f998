// The memo slots: packing after a delete, the free slot for an add, the live titles.
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "platform/core/safesave.h"
#include "rowname.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "tempini.h"

#include <optional>
#include <utility>
#include <vector>

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// Slots as "title:body" words from slot 0 up; "." is a slot without a title. Checking reads
// every slot named, also those above the end of the list.
void expectSlots(const char* expected, const char* what)
{
    // Words are split at spaces, so no expected title or body may itself contain one.
    const QStringList words = QString(expected).split(u' ', Qt::SkipEmptyParts);
    for (int n = 0; n < words.size(); ++n) {
        // "." turns into ":", which matches only when title and body both read as empty. A body
        // left behind under an emptied title therefore fails the check.
        const QString want = words[n] == "." ? ":" : words[n];
        const QString got = ReadIni("List", titleKey(n)) + ":" + ReadIni("List", dataKey(n));
        EXPECT_EQ(got, want) << what << ", slot " << n;
    }
}

// The key names are the file's format: "Title" or "Data" and the slot in plain decimal.
TEST(SlotKeys, AreThePrefixAndTheDecimalSlot)
{
    // 10 and 4096 would show padding or digit grouping; 2147483647 is the largest 32-bit int, so a
    // narrower conversion would show too.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "0"}, {7, "7"}, {10, "10"}, {4096, "4096"}, {99999999, "99999999"}, {2147483647, "2147483647"}};
    for (const auto& [slot, digits] : cases) {
        EXPECT_EQ(titleKey(slot), QStringLiteral("Title") + digits);
        EXPECT_EQ(dataKey(slot), QStringLiteral("Data") + digits);
    }
}

// One row of the pack table: the file before PackList() and the slots wanted after it, in the
// words expectSlots reads.
struct PackCase {
    const char* what;
    // nullopt means that no file exists at the start, which differs from a file without a List
    // section.
    std::optional<QByteArray> file;
    const char* expected;
};

// googletest finds this by overload and prints the row's name in a failure instead of the struct's
// raw bytes.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.what; }

// The trailing underscore keeps the fixture apart from the function PackList() and from the plain
// PackList tests below, since googletest does not let one suite mix two fixture classes.
class PackList_ : public testing::TestWithParam<PackCase> { };

TEST_P(PackList_, LeavesTheMemosInOrderFromSlotZero)
{
    const PackCase& c = GetParam();
    // PackList() takes no path, so the temporary file has to be set up before the call.
    TempIni ini(c.file);
    EXPECT_TRUE(PackList());
    setIniPath(ini.path()); // check what reached the disk
    expectSlots(c.expected, c.what);
    EXPECT_TRUE(isCompact()) << c.what;
    // Packing must neither remove a file nor make one where there was none.
    EXPECT_EQ(ini.exists(), c.file.has_value()) << c.what;
}

// In the first row D moves from slot 3 to 2 and E from 4 to 3, the mark ends in slot 4, and the
// closing "." checks that nothing was written to slot 5. An empty title ends the list: with slot 1
// untitled, C in slot 2 stays put although slot 0 is deleted. Order goes by slot number, not by
// line, so K moves from slot 10 to 9 although its lines come first.
INSTANTIATE_TEST_SUITE_P(Table, PackList_,
    testing::Values(PackCase{"the memo in slot 2 of five deleted",
                        "[List]\nTitle0=A\nData0=a\nTitle1=B\nData1=b\nTitle2=~~~~~~~~~~\nData2=\n"
                        "Title3=D\nData3=d\nTitle4=E\nData4=e\n",
                        "A:a B:b D:d E:e ~~~~~~~~~~: ."},
        PackCase{"an earlier deleted slot above stays as it is",
            "[List]\nTitle0=A\nData0=a\nTitle1=B\nData1=b\nTitle2=~~~~~~~~~~\nData2=\n"
            "Title3=D\nData3=d\nTitle4=E\nData4=e\nTitle5=~~~~~~~~~~\nData5=\n",
            "A:a B:b D:d E:e ~~~~~~~~~~: ~~~~~~~~~~: ."},
        PackCase{"the only slot deleted", "[List]\nTitle0=~~~~~~~~~~\nData0=\n", "~~~~~~~~~~: ."},
        PackCase{"the highest live slot deleted",
            "[List]\nTitle0=A\nData0=a\nTitle1=B\nData1=b\nTitle2=~~~~~~~~~~\nData2=\n",
            "A:a B:b ~~~~~~~~~~: ."},
        PackCase{"slot 0 of five deleted",
            "[List]\nTitle0=~~~~~~~~~~\nData0=\nTitle1=B\nData1=b\nTitle2=C\nData2=c\n"
            "Title3=D\nData3=d\nTitle4=E\nData4=e\n",
            "B:b C:c D:d E:e ~~~~~~~~~~: ."},
        PackCase{"two deletes gather at the tail",
            "[List]\nTitle0=A\nData0=a\nTitle1=~~~~~~~~~~\nData1=\nTitle2=D\nData2=d\n"
            "Title3=~~~~~~~~~~\nData3=\n",
            "A:a D:d ~~~~~~~~~~: ~~~~~~~~~~: ."},
        PackCase{"the mark with spaces around it counts as deleted",
            "[List]\nTitle0=  ~~~~~~~~~~  \nData0=\nTitle1=B\nData1=b\n", "B:b ~~~~~~~~~~: ."},
        PackCase{"nine and eleven tildes are memos",
            "[List]\nTitle0=~~~~~~~~~\nData0=9\nTitle1=~~~~~~~~~~\nData1=\n"
            "Title2=~~~~~~~~~~~\nData2=11\n",
            "~~~~~~~~~:9 ~~~~~~~~~~~:11 ~~~~~~~~~~: ."},
        PackCase{"memos above an empty title are never moved",
            "[List]\nTitle0=~~~~~~~~~~\nData0=\nTitle1=\nData1=x\nTitle2=C\nData2=c\n", "~~~~~~~~~~: :x C:c"},
        PackCase{"slot 10 follows slot 9 wherever its lines stand",
            "[List]\nTitle10=K\nData10=k\nTitle0=A\nTitle1=B\nTitle2=C\nTitle3=~~~~~~~~~~\n"
            "Title4=E\nTitle5=F\nTitle6=G\nTitle7=H\nTitle8=I\nTitle9=J\n",
            "A: B: C: E: F: G: H: I: J: K:k ~~~~~~~~~~: ."},
        PackCase{"no settings file", std::nullopt, "."},
        PackCase{"no section List", "[Memokura]\nKey=x\n", "."}),
    [](const auto& info) { return rowName(info.param.what); });

TEST(PackList, WorkedExampleChangesOnlyTheMovedLines)
{
    TempIni ini("[Memokura]\r\nKey=k\r\n[List]\r\nTitle0=A\r\nData0=a\r\nTitle1=B\r\nData1=b\r\n"
                "Title2=~~~~~~~~~~\r\nData2=\r\nTitle3=D\r\nData3=d\r\nTitle4=E\r\nData4=e\r\n"
                "[Location]\r\nLeft=0\r\n");
    EXPECT_TRUE(PackList());
    // The whole file is compared: the key lines keep their places while the values move between
    // them, and the CR LF ends and both neighbouring sections stay byte for byte.
    EXPECT_EQ(ini.bytes(),
        "[Memokura]\r\nKey=k\r\n[List]\r\nTitle0=A\r\nData0=a\r\nTitle1=B\r\nData1=b\r\n"
        "Title2=D\r\nData2=d\r\nTitle3=E\r\nData3=e\r\nTitle4=~~~~~~~~~~\r\nData4=\r\n"
        "[Location]\r\nLeft=0\r\n");
    // The mark that moved to slot 4 is offered to the next add, ahead of the unused slot 5.
    EXPECT_EQ(FindFreeSlot(), 4);
}

TEST(PackList, IsOneSave)
{
    // Two memos move here, so several keys change; saving per key or per memo would count more
    // than one.
    TempIni ini("[List]\nTitle0=~~~~~~~~~~\nData0=\nTitle1=B\nData1=b\nTitle2=C\nData2=c\n");
    int saves = 0;
    // Counts one Create step per save; the 0 after the comma tells the save to go on without a
    // fault.
    setSaveFaultHook([&](SaveStep s) { return (saves += s == SaveStep::Create), 0; });
    EXPECT_TRUE(PackList());
    // The hook outlives the call and refers to the local counter, so it must be cleared before the
    // test ends.
    setSaveFaultHook(nullptr);
    EXPECT_EQ(saves, 1);
}

TEST(PackList, FailedSaveLeavesTheFile)
{
    const QByteArray before = "[List]\nTitle0=~~~~~~~~~~\nData0=\nTitle1=B\nData1=b\n";
    TempIni ini(before);
    // The fault comes at the write step, as on a full disk.
    setSaveFaultHook([](SaveStep s) { return s == SaveStep::Write ? ENOSPC : 0; });
    EXPECT_FALSE(PackList());
    setSaveFaultHook(nullptr);
    // No half-done pack may remain, such as B standing in both slots or in neither.
    EXPECT_EQ(ini.bytes(), before);
}

struct FreeCase {
    const char* what;
    std::optional<QByteArray> file;
    // The highest slot that may be used, itself included: with memos in slots 0 and 1, a limit of
    // 2 gives slot 2, but a limit of 1 gives -1.
    int lastSlot;
    int expected;
};

void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.what; }

class FindFreeSlot_ : public testing::TestWithParam<FreeCase> { };

TEST_P(FindFreeSlot_, NamesTheFirstDeletedOrEndSlot)
{
    const FreeCase& c = GetParam();
    TempIni ini(c.file);
    EXPECT_EQ(FindFreeSlot(c.lastSlot), c.expected) << c.what;
}

// A deleted slot is taken before the end of the list: with marks in slots 1 and 2 the answer is 1,
// not 3. Only the title decides whether a slot is taken, so Data1 without Title1 still leaves slot
// 1 free.
INSTANTIATE_TEST_SUITE_P(Table, FindFreeSlot_,
    testing::Values(FreeCase{"no settings file", std::nullopt, LastSlot, 0},
        FreeCase{"the only slot deleted", "[List]\nTitle0=~~~~~~~~~~\n", LastSlot, 0},
        FreeCase{"three memos", "[List]\nTitle0=A\nTitle1=B\nTitle2=C\n", LastSlot, 3},
        FreeCase{"deleted slots at the tail",
            "[List]\nTitle0=A\nTitle1=~~~~~~~~~~\n"
            "Title2=~~~~~~~~~~\n",
            LastSlot, 1},
        FreeCase{"a body alone does not take a slot", "[List]\nTitle0=A\nData1=b\n", LastSlot, 1},
        FreeCase{"every slot up to the limit live", "[List]\nTitle0=A\nTitle1=B\nTitle2=C\n", 2, -1},
        FreeCase{"the slot right after the limit is not looked at", "[List]\nTitle0=A\nTitle1=B\n", 1, -1},
        FreeCase{"the end of the list at the limit", "[List]\nTitle0=A\nTitle1=B\n", 2, 2}),
    [](const auto& info) { return rowName(info.param.what); });

TEST(liveTitles, DecryptsTheLiveSlotsInOrderUpToTheEnd)
{
    const QString key = "ひみつ";
    const QByteArray e0 = EncryptText("買い物メモ", key).toLatin1();
    const QByteArray e2 = EncryptText("ｶﾞｽ料金 No.5", key).toLatin1();
    // Encrypted under the same key as the others, so its absence from the result can only come
    // from the empty Title3 that ends the list, not from a failed decryption.
    const QByteArray e4 = EncryptText("hidden", key).toLatin1();
    TempIni ini("[List]\r\nTitle0=" + e0 + "\r\nTitle1=~~~~~~~~~~\r\nTitle2=" + e2
        + "\r\nTitle3=\r\nTitle4=" + e4 + "\r\n");
    // Slot 1 is skipped as deleted and slot 3 stops the reading; half-width kana come back as they
    // were, not widened.
    EXPECT_EQ(memofile::liveTitles(key), (QStringList{"買い物メモ", "ｶﾞｽ料金 No.5"}));
}

TEST(liveTitles, NoFileListsNothing)
{
    TempIni ini;
    EXPECT_TRUE(memofile::liveTitles("k").isEmpty());
    // Listing only reads, so it must not leave a new file behind.
    EXPECT_FALSE(ini.exists());
}

struct CompactCase {
    const char* what;
    QByteArray file;
    bool compact;
};

void PrintTo(const CompactCase& c, std::ostream* os) { *os << c.what; }

class IsCompact_ : public testing::TestWithParam<CompactCase> { };

TEST_P(IsCompact_, TellsWhetherADeletedSlotLiesBelowALiveOne)
{
    TempIni ini(GetParam().file);
    EXPECT_EQ(isCompact(), GetParam().compact) << GetParam().file.toStdString();
}

// A mark in slot 1 below B in slot 2 makes the list not compact. With an empty Title1 the list
// ends there, so the mark in slot 2 below B in slot 3 does not count. Marks with no live slot
// above them are compact too.
INSTANTIATE_TEST_SUITE_P(Table, IsCompact_,
    testing::Values(CompactCase{"no file", "", true},
        CompactCase{"deleted slots after the live ones",
            "[List]\nTitle0=A\nTitle1=~~~~~~~~~~\nTitle2=~~~~~~~~~~\n", true},
        CompactCase{"only deleted slots", "[List]\nTitle0=~~~~~~~~~~\nTitle1=~~~~~~~~~~\n", true},
        CompactCase{
            "a deleted slot below a live one", "[List]\nTitle0=A\nTitle1=~~~~~~~~~~\nTitle2=B\n", false},
        CompactCase{"a gap after the end of the list is not looked at",
            "[List]\nTitle0=A\nTitle1=\nTitle2=~~~~~~~~~~\nTitle3=B\n", true}),
    [](const auto& info) { return rowName(info.param.what); });

} // namespace
