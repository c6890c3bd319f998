// The password change's rewrite of every memo: all under the new password, in one save.
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "platform/core/safesave.h"
#include "rowname.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/rekey.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

const QString OldKey = "古い鍵";
const QString NewKey = "new key";

// Slots as "title:body" words of plain text from slot 0 up: "~" a deleted slot, "." a slot
// without a title. The file holds them encrypted under key.
QByteArray listFile(const char* layout, const QString& key)
{
    std::vector<memofile::Memo> memos;
    for (const QString& word : QString(layout).split(u' ', Qt::SkipEmptyParts)) {
        const QString title = word.section(u':', 0, 0);
        memos.push_back({title == "~" ? DeletedMark
                : title == "."        ? QString()
                                      : title,
            word.section(u':', 1)});
    }
    return memofile::recordOf(key) + memofile::listOf(memos, key);
}

struct RekeyCase {
    const char* what;
    QByteArray file; // built with listFile, or written out
    const char* expected;
};

void PrintTo(const RekeyCase& c, std::ostream* os) { *os << c.what; }

class ChangePassword_ : public testing::TestWithParam<RekeyCase> { };

TEST_P(ChangePassword_, EverySlotEndsUnderTheNewPassword)
{
    const RekeyCase& c = GetParam();
    TempIni ini(c.file);
    {
        const StoreResult result = changePassword(OldKey, NewKey);
        ASSERT_TRUE(result) << result.reason.toStdString();
    }
    setIniPath(ini.path());
    EXPECT_EQ(DecryptText(ReadIni("Memokura", "Key"), RecordKey), NewKey);
    const QStringList words = QString(c.expected).split(u' ', Qt::SkipEmptyParts);
    for (int n = 0; n < words.size(); ++n) {
        const QString t = ReadIni("List", titleKey(n)), b = ReadIni("List", dataKey(n));
        QString got;
        if (t.isEmpty())
            got = ".";
        else if (t == DeletedMark)
            got = b.isEmpty() ? "~" : "~ with a body";
        else
            got = DecryptText(t, NewKey) + ":" + DecryptText(b, NewKey);
        if (words[n] == ".")
            EXPECT_TRUE(t.isEmpty()) << c.what << ", slot " << n;
        else
            EXPECT_EQ(got, words[n]) << c.what << ", slot " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChangePassword_,
    testing::Values(RekeyCase{"no memos, no section List",
                        "[Memokura]\r\nKey=" + EncryptText(OldKey, RecordKey).toLatin1() + "\r\n", "."},
        RekeyCase{"deleted tail slots keep their mark and empty body",
            listFile("A:a B:b C:c D:d E:e ~ ~ .", OldKey), "A:a B:b C:c D:d E:e ~ ~ ."},
        RekeyCase{"empty bodies stay empty", listFile("A: 買い物:牛乳 C: .", OldKey), "A: 買い物:牛乳 C: ."},
        RekeyCase{"a list with a gap is closed and its stale copies retired",
            listFile("A:a ~ B:b C:c ~ .", OldKey), "A:a B:b C:c ~ ~ ."},
        RekeyCase{"memos above the end of the list are left alone", listFile("A:a . X:x", OldKey), "A:a ."}),
    [](const auto& info) { return rowName(info.param.what); });

// A second change from a password that is no longer in force (the first one took effect)
// must not re-key memos that are already under the new one.
TEST(ChangePassword, FromAStaleOldPasswordChangesNothing)
{
    TempIni ini(listFile("A:a B:b", OldKey));
    ASSERT_TRUE(changePassword(OldKey, NewKey));
    const QByteArray changed = ini.bytes();
    const StoreResult again = changePassword(OldKey, NewKey);
    EXPECT_FALSE(again);
    EXPECT_EQ(ini.bytes(), changed);
    EXPECT_EQ(DecryptText(ReadIni("List", titleKey(1)), NewKey), "B");
}

// Values a hand edit has padded with spaces, also inside quotes, cut to a digit count that is
// no multiple of four, mixed with a double-byte character or followed by a NUL and more read
// under the new password as before, except that a code standing for no character comes back
// as "?", as encrypting it again gives. Only a value whose line holds nothing else is re-keyed
// where it lies.
TEST(ChangePassword, HandEditedValuesReadAsTheyDidBefore)
{
    const QByteArray title = EncryptText(u"買い物"_qs, OldKey).toLatin1();
    const QByteArray body = EncryptText(u"牛乳とパン"_qs, OldKey).toLatin1();
    const QByteArray file = memofile::recordOf(OldKey) + "[List]\r\nTitle0=  " + title
        + "  \r\nData0=" + body.left(9) + "\x8A\xBF" + body.mid(9) + "\r\nTitle1=" + title.chopped(3)
        + "\r\nData1=" + body.chopped(4) + "\r\nTitle2=\"  " + title + " \"\r\nData2=" + body
        + QByteArray("\0", 1) + body + "\r\n";
    TempIni ini(file);
    std::vector<QString> before;
    constexpr int Memos = 3;
    for (int n = 0; n < Memos; ++n) {
        for (const QString& key : {titleKey(n), dataKey(n)}) {
            const QString text = DecryptText(ReadIni("List", key), OldKey);
            before.push_back(DecryptText(EncryptText(text, NewKey), NewKey));
        }
    }
    {
        const StoreResult result = changePassword(OldKey, NewKey);
        ASSERT_TRUE(result) << result.reason.toStdString();
    }
    setIniPath(ini.path());
    for (int n = 0; n < Memos; ++n) {
        EXPECT_EQ(DecryptText(ReadIni("List", titleKey(n)), NewKey), before[size_t(2 * n)]) << "title " << n;
        EXPECT_EQ(DecryptText(ReadIni("List", dataKey(n)), NewKey), before[size_t(2 * n + 1)])
            << "body " << n;
    }
}

TEST(ChangePassword, SlotsAboveTheEndKeepTheirOldCipherText)
{
    const QByteArray file = listFile("A:a . X:x", OldKey);
    TempIni ini(file);
    const QString before = ReadIni("List", "Title2");
    ASSERT_TRUE(changePassword(OldKey, NewKey));
    EXPECT_EQ(ReadIni("List", "Title2"), before);
}

// A hand-edited live title that opens to no text must not be re-keyed into an empty value:
// that would end the list at its slot, hide the memos after it and let the next add write
// over them.
TEST(ChangePassword, ATitleThatOpensToNothingKeepsItsTextAndHidesNoMemo)
{
    for (const QByteArray title : {QByteArray("~~~~~~~~~"), QByteArray("\t~~~~~~~~~~")}) {
        SCOPED_TRACE(title.toStdString());
        const QByteArray file = memofile::recordOf(OldKey)
            + "[List]\r\nTitle0=" + EncryptText("A", OldKey).toLatin1() + "\r\nData0=\r\nTitle1=" + title
            + "\r\nData1=\r\nTitle2=" + EncryptText("B", OldKey).toLatin1()
            + "\r\nData2=" + EncryptText("b", OldKey).toLatin1() + "\r\n";
        TempIni ini(file);
        const StoreResult result = changePassword(OldKey, NewKey);
        ASSERT_TRUE(result) << result.reason.toStdString();
        setIniPath(ini.path());
        EXPECT_EQ(ReadIni("List", "Title1"), QString::fromLatin1(title));
        const QList<ListEntry> entries = listEntries(NewKey);
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[2].title, "B");
        EXPECT_EQ(FindFreeSlot(), 3);
    }
}

TEST(ChangePassword, FailedSaveLeavesEveryMemoUnderTheOldPassword)
{
    const QByteArray file = listFile("A:a ~ B:b .", OldKey);
    TempIni ini(file);
    setSaveFaultHook([](SaveStep s) { return s == SaveStep::Fsync ? EIO : 0; });
    EXPECT_FALSE(changePassword(OldKey, NewKey));
    setSaveFaultHook(nullptr);
    EXPECT_EQ(ini.bytes(), file);
    EXPECT_EQ(memofile::liveTitles(OldKey), (QStringList{"A", "B"}));
}

} // namespace
