// Moving a stored value as bytes must leave the same file as reading it and writing it back,
// and writing a key with what its line already says must leave the file as a rewrite would.
#include <gtest/gtest.h>

#include "store/settings.h"
#include "store/slotaccess.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

struct CopyCase {
    const char* what;
    QByteArray file;
    int from; // slots, whose bodies are DataN
    int to;
};

// The file after one scope that does the move, either way.
QByteArray afterMove(const QByteArray& file, int from, int to, bool asBytes)
{
    TempIni ini(file);
    {
        StoreScope scope;
        if (asBytes)
            copySlotValue(SlotPart::Data, from, to);
        else
            WriteIni("List", "Data" + QString::number(to), ReadIni("List", "Data" + QString::number(from)));
        EXPECT_TRUE(scope.commit());
    }
    return ini.bytes();
}

TEST(CopySlotValue, LeavesTheFileThatReadingAndWritingBackLeaves)
{
    const std::vector<CopyCase> cases = {
        {"plain value onto another key", "[List]\r\nData0=abc\r\nData1=xyz\r\n", 1, 0},
        {"onto itself, line as written", "[List]\r\nData0=abc\r\n", 0, 0},
        {"onto itself, spaced and LF line", "[List]\nData0 =  abc  \n", 0, 0},
        {"onto itself, other letter case", "[List]\r\ndata0=abc\r\n", 0, 0},
        {"onto itself, last line without line end", "[List]\r\nData0=abc", 0, 0},
        {"quoted value", "[List]\r\nData0=x\r\nData1=\" a b \"\r\n", 1, 0},
        {"value cut at a NUL", QByteArray("[List]\r\nData1=ab\0cd\r\n", 21), 1, 0},
        {"missing key gives an empty value", "[List]\r\nData0=abc\r\n", 7, 0},
        {"new key", "[List]\r\nData0=abc\r\n", 0, 1},
        {"double-byte text", "[List]\r\nData1=\x82\xa0\x8a\xbf a\r\n", 1, 0},
        {"invalid bytes", "[List]\r\nData1=\x82\x20\xff~\r\n", 1, 0},
        {"control characters", "[List]\r\nData1=a\tb\x01\r\n", 1, 0},
    };
    for (const CopyCase& c : cases)
        EXPECT_EQ(afterMove(c.file, c.from, c.to, true), afterMove(c.file, c.from, c.to, false)) << c.what;
}

// Slots are reached by the numbers of their keys, which must follow the parse they came from:
// a key added meanwhile, and a file changed by another program between two commands.
TEST(CopySlotValue, KeyNumbersFollowTheKeysAddedAndTheFileReadAgain)
{
    TempIni ini("[List]\r\nData0=abc\r\n");
    {
        StoreScope scope;
        copySlotValue(SlotPart::Data, 0, 1); // Data1 is added
        copySlotValue(SlotPart::Data, 1, 2); // and then found
        EXPECT_TRUE(scope.commit());
    }
    EXPECT_EQ(ini.bytes(), QByteArray("[List]\r\nData0=abc\r\nData1=abc\r\nData2=abc\r\n"));
    // Another program puts the keys in another order.
    ini.write("[List]\r\nData2=second\r\nData1=first\r\nData0=zero\r\n");
    EXPECT_TRUE(copySlotValue(SlotPart::Data, 1, 0));
    EXPECT_EQ(ini.bytes(), QByteArray("[List]\r\nData2=second\r\nData1=first\r\nData0=first\r\n"));
}

// The slots' keys are numbered from their names in one pass; whatever a hand edit made of the
// names, a slot reads what a read by its name reads.
TEST(ReadSlotAscii, ReadsWhatAReadByNameReadsInAHandEditedList)
{
    TempIni ini("[Other]\r\nTitle0=elsewhere\r\n"
                "[list]\r\ntitle0=lower\r\nTITLE1=upper\r\nTitle02=leading zero\r\n"
                "Title3x=suffix\r\n  Data1 = spaced \r\nData 2=inner space\r\nTitle4=first\r\n"
                "title4=again\r\nData-1=negative\r\nTitle99999999=far\r\n"
                "[List]\r\nTitle5=second copy of the section\r\n"
                "[List2]\r\nTitle6=another section\r\n");
    StoreScope scope;
    for (int slot : {0, 1, 2, 3, 4, 5, 6, 99'999'999}) {
        for (SlotPart part : {SlotPart::Title, SlotPart::Data}) {
            const QString key = (part == SlotPart::Title ? "Title" : "Data") + QString::number(slot);
            QByteArrayView bytes;
            ASSERT_TRUE(readSlotAscii(part, slot, bytes));
            EXPECT_EQ(QString::fromLatin1(bytes), ReadIni("List", key)) << key.toStdString();
        }
    }
}

// The slots read side by side give what the reads one by one give, writable bytes included,
// across lines that can and cannot be rewritten in place and values that are not ASCII.
TEST(ReadSlots, GiveWhatTheReadsOneByOneGive)
{
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "a file of ASCII" : "a file with other bytes");
        const QByteArray other = plain ? "x" : "\x82\xa0";
        TempIni ini("[List]\r\nTitle0=aaaa\r\nData0=bbbb\r\nTitle1 = spaced\r\nData1=\"quoted\"\r\n"
                    "title2=lower\r\nData2="
            + other + "\r\nTitle3=" + other
            + "\nData3=lf\n"
              "Title5=after a gap\r\nData5=\r\nTitle4=last");
        StoreScope scope;
        for (SlotPart part : {SlotPart::Title, SlotPart::Data}) {
            for (const bool inPlace : {false, true}) {
                const std::vector<SlotRead> reads = readSlots(part, inPlace);
                ASSERT_EQ(reads.size(), 6u);
                for (int slot = 0; slot < 6; ++slot) {
                    SCOPED_TRACE(slot);
                    QByteArrayView one;
                    char* writable = nullptr;
                    const bool ascii = inPlace ? readSlotAsciiWritable(part, slot, one, &writable)
                                               : readSlotAscii(part, slot, one);
                    const SlotRead& r = reads[size_t(slot)];
                    ASSERT_EQ(r.ascii, ascii);
                    if (!ascii)
                        continue;
                    EXPECT_EQ(r.value.data(), one.data());
                    EXPECT_EQ(r.value.size(), one.size());
                    EXPECT_EQ(r.inPlace >= 0, writable != nullptr);
                    if (writable)
                        EXPECT_EQ(claimSlotBytes(r.inPlace), writable);
                }
            }
        }
    }
}

// A list read as plain ASCII is taken as read without a look at each value; a write in place
// that brings in other bytes must end that, for the slot written and every other.
TEST(ReadSlotAscii, RefusesBytesAWriteInPlaceBroughtIntoAPlainList)
{
    TempIni ini("[List]\r\nTitle0=abc\r\nTitle1=xyz\r\n");
    StoreScope scope;
    QByteArrayView bytes;
    ASSERT_TRUE(readSlotAscii(SlotPart::Title, 1, bytes));
    ASSERT_TRUE(WriteIni("List", "Title1", QStringLiteral("ｱｲｳ"))); // three bytes, as long
    EXPECT_FALSE(readSlotAscii(SlotPart::Title, 1, bytes));
    ASSERT_TRUE(readSlotAscii(SlotPart::Title, 0, bytes));
    EXPECT_EQ(bytes, QByteArrayView("abc"));
    EXPECT_EQ(ReadIni("List", "Title1"), QStringLiteral("ｱｲｳ"));
}

TEST(WriteIniSameValue, RewritesOnlyLinesThatReadOtherwise)
{
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"as written", "[List]\r\nData0=abc\r\n", "[List]\r\nData0=abc\r\n"},
        {"spaced, LF", "[List]\nData0 =  abc  \n", "[List]\nData0=abc\r\n"},
        {"quoted", "[List]\r\nData0=\"abc\"\r\n", "[List]\r\nData0=abc\r\n"},
        {"other case", "[List]\r\ndata0=abc\r\n", "[List]\r\nData0=abc\r\n"},
        {"no line end", "[List]\r\nData0=abc", "[List]\r\nData0=abc\r\n"},
    };
    for (const Case& c : cases) {
        TempIni ini(c.file);
        {
            StoreScope scope;
            WriteIni("List", "Data0", "abc");
            EXPECT_TRUE(scope.commit());
        }
        EXPECT_EQ(ini.bytes(), c.expected) << c.what;
    }
}

TEST(CopySlotValue, SavesAtOnceOutsideAScope)
{
    TempIni ini("[List]\r\nData0=abc\r\nData1=xyz\r\n");
    EXPECT_TRUE(copySlotValue(SlotPart::Data, 1, 0));
    EXPECT_EQ(ini.bytes(), QByteArray("[List]\r\nData0=xyz\r\nData1=xyz\r\n"));
}

} // namespace
