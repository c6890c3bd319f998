// What a memo and a password must be to be stored, as every caller asks the store.
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "memotexts.h"
#include "platform/core/text.h"
#include "rearranged.h"
#include "rowname.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/wholefile.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// Checks the store's rules for titles, bodies and new passwords, first as plain calls over tables
// and then through a settings file. A table row gives its expected faults as an OR of these bits,
// and one parameterized test compares them with the separate flags of checkMemo and with the
// number of its reasons. The last tests run the store's own operations on a temporary file, then
// read the memos back or compare the bytes.
enum Fault {
    None = 0,
    Empty = 1,
    LineBreak = 2,
    TitleLong = 4,
    BodyLong = 8,
    Unencodable = 16,
    NotUnicode = 32
};

struct RuleCase {
    const char* what;
    QString title, body;
    Format format;
    // An OR of Fault bits, an int because combining plain enumerators gives one: Empty | BodyLong
    // | Unencodable is 1 + 8 + 16 = 25.
    int faults;
};

// GoogleTest finds this by argument-dependent lookup and prints the phrase for a failing row;
// without it the struct would show as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

class MemoRules : public testing::TestWithParam<RuleCase> { };

TEST_P(MemoRules, RefuseWhatTheFileOrTheListCannotHold)
{
    const RuleCase& c = GetParam();
    const MemoCheck check = checkMemo(c.title, c.body, c.format);
    EXPECT_EQ(check.emptyTitle, bool(c.faults & Empty));
    EXPECT_EQ(check.titleLineBreak, bool(c.faults & LineBreak));
    EXPECT_EQ(check.titleTooLong, bool(c.faults & TitleLong));
    EXPECT_EQ(check.bodyTooLong, bool(c.faults & BodyLong));
    EXPECT_EQ(!check.unencodable.isEmpty(), bool(c.faults & Unencodable));
    EXPECT_EQ(check.notUnicode, bool(c.faults & NotUnicode));
    EXPECT_EQ(check.ok(), c.faults == None);
    // Each fault must give exactly one reason, so the set bits are counted: 25 has three and needs
    // three reasons. The cast is needed because std::popcount takes unsigned types only.
    EXPECT_EQ(check.reasons().size(), std::popcount(unsigned(c.faults)));
}

const QString Key = QString(QChar(0xD83D)) + QChar(0xDD11); // one character, two units
const QString LoneHigh = QString(QChar(0xD83D)) + "x"; // half of a pair, cut off

// Lengths sit on both sides of each limit, and the units differ. Titles count characters, so fifty
// copies of Key pass although they are 100 UTF-16 units. Bodies count as stored: 9,998 letters and
// a line feed make 10,000, while 9,999 and a line feed make 10,001 and are refused.
INSTANTIATE_TEST_SUITE_P(Table, MemoRules,
    testing::Values(RuleCase{"a plain memo", "a", "", Format::Classic, None},
        RuleCase{"an empty title", "", "x", Format::Classic, Empty},
        RuleCase{"a title of blanks is a title", "   ", "x", Format::Classic, None},
        RuleCase{"a title with a line feed", "a\nb", "", Format::Vault, LineBreak},
        RuleCase{"a title with CR LF", "a\r\nb", "", Format::Classic, LineBreak},
        RuleCase{"fifty characters of title", QString(50, u'T'), "", Format::Classic, None},
        RuleCase{"fifty-one characters of title", QString(51, u'T'), "", Format::Classic, TitleLong},
        RuleCase{"fifty pairs of surrogates are fifty characters", Key.repeated(50), "", Format::Vault, None},
        RuleCase{"a full body", "t", QString(10000, u'b'), Format::Classic, None},
        RuleCase{"a body one over", "t", QString(10001, u'b'), Format::Classic, BodyLong},
        RuleCase{"a line break counts two", "t", QString(9998, u'b') + "\n", Format::Classic, None},
        RuleCase{
            "a bare line feed counts as CR LF", "t", QString(9999, u'b') + "\n", Format::Classic, BodyLong},
        RuleCase{"a character without a code in a classic file", "café", "", Format::Classic, Unencodable},
        RuleCase{"the same in a vault file", "café", Key, Format::Vault, None},
        RuleCase{"half-width katakana have codes", "ﾒｰﾙ", "ｶﾞｽ", Format::Classic, None},
        RuleCase{"a lone surrogate in a vault title", LoneHigh, "", Format::Vault, NotUnicode},
        RuleCase{"a lone surrogate in a vault body", "t", "a" + LoneHigh, Format::Vault, NotUnicode},
        RuleCase{"several faults at once", "", QString(10001, u'b') + "é", Format::Classic,
            Empty | BodyLong | Unencodable}),
    [](const auto& info) { return rowName(info.param.what); });

class MemoTexts : public testing::TestWithParam<MemoTextCase> { };

// The editor's boxes are held to the same table.
TEST_P(MemoTexts, TakeAndCountLineBreaksAndPairsAsTheEditorDoes)
{
    const MemoTextCase& c = GetParam();
    const bool title = c.part == MemoPart::Title;
    // The part not under test gets a value that passes, "t" for a title and "" for a body, so a
    // refusal can only come from c.text. The vault format keeps the code page out of the result.
    const MemoCheck check = checkMemo(title ? c.text : "t", title ? "" : c.text, Format::Vault);
    EXPECT_EQ(check.ok(), c.taken);
    // The count is compared for refused texts too, in the unit of each part: characters for a
    // title, stored length for a body.
    EXPECT_EQ(title ? platform::characterCount(c.text) : storedBodyLength(c.text), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoTexts, testing::ValuesIn(memoTextCases()),
    [](const auto& info) { return memoTextRowName(info.param); });

// The table above registers as Table/MemoRules, so this plain test can share the name without
// mixing two fixtures in one suite.
TEST(MemoRules, BodiesAreStoredWithCrLf)
{
    // A CR takes a following LF with it but nothing else: "\r\r\n" is a lone CR and then a CR LF,
    // so two breaks, and a CR before U+2028 also makes two.
    const struct {
        QString in, out;
    } cases[] = {{"a\nb", "a\r\nb"}, {"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"}, {"none", "none"}, {u"a\u2028b"_qs, "a\r\nb"}, {u"a\u2029b"_qs, "a\r\nb"},
        {u"\r\u2028"_qs, "\r\n\r\n"}};
    for (const auto& c : cases)
        EXPECT_EQ(bodyWithCrLf(c.in), c.out) << c.in.toStdString();
}

TEST(PasswordRules, AreTrimmedNotEmptyAndInTheCodePageForAClassicFile)
{
    // Trimming touches the ends only; the blank inside the password is part of it.
    EXPECT_EQ(typedPassword(" pw 鍵  "), "pw 鍵");
    EXPECT_TRUE(checkNewPassword("", Format::Vault).empty);
    // The offending character is listed once although it occurs twice.
    EXPECT_EQ(checkNewPassword("caféé", Format::Classic).unencodable, "é");
    EXPECT_TRUE(checkNewPassword("café", Format::Vault).ok());
    EXPECT_TRUE(checkNewPassword("ﾊﾟｽ", Format::Classic).ok());
    // No prompt types a control character, in either format.
    EXPECT_EQ(checkNewPassword(QString::fromLatin1("a\tb\x01\tc\x7f"), Format::Vault).control,
        QString::fromLatin1("\t\x01\x7f"));
    // The NUL is built as a QChar because a C string literal starting with it would read as empty.
    EXPECT_FALSE(checkNewPassword(QString(1, QChar(0)) + "pw", Format::Classic).ok());
}

// The store's operations apply the rules themselves, whoever calls them: a record written
// elsewhere with spaces at its ends opens typed without them, and bodies go in with CR LF.
TEST(StoreRules, ASpacedRecordOpensTypedTrimmedAndBodiesGoInWithCrLf)
{
    TempIni ini(memofile::recordOf(" pw "));
    // What comes back is the password as stored, not as typed; the calls below must use it, since
    // the memos are encrypted under that exact text.
    const std::optional<QString> key = openStore("pw");
    ASSERT_TRUE(key) << "a stored password with spaces at its ends opens typed without them";
    EXPECT_EQ(*key, " pw ") << "the stored password stays the key of the memos";
    EXPECT_TRUE(isPasswordInForce("pw", *key));
    // Only blanks at the ends are forgiven; a mere part of the password opens nothing.
    EXPECT_FALSE(openStore("p"));

    ASSERT_TRUE(addMemo("t", "a\nb", *key));
    EXPECT_EQ(memofile::readMemo(0, *key), (memofile::Memo{"t", "a\r\nb"})) << "as the add stored it";
    ASSERT_TRUE(appendMemos({{"u", "c\rd\n"}}, *key));
    ASSERT_TRUE(updateMemo(0, "t", "e\nf", *key));
    // The append landed in slot 1 after the added memo, and the update replaced slot 0 alone.
    EXPECT_EQ(memofile::readMemos(*key), (std::vector<memofile::Memo>{{"t", "e\r\nf"}, {"u", "c\r\nd\r\n"}}));
}

// An update or a delete acts on the memo the user picked only while its slot still holds it
// as stored then: a change elsewhere of its title or of its body alone refuses both.
TEST(StoreRules, PickedMemoChangedElsewhereIsNeitherUpdatedNorDeleted)
{
    const QString key = QStringLiteral("pw");
    // Slots count from 0, so Title1 and Data1 belong to the second memo, B with body b.
    const struct {
        const char* what;
        const char* key;
        const char* text;
    } cases[] = {
        {"its title", "Title1", "B2"},
        {"its body alone", "Data1", "b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempIni ini(memofile::fileOf({{"A", "a"}, {"B", "b"}}, key));
        // The pick must come before the outside write, because it holds the stored texts that the
        // later calls compare with the slot.
        const PickedMemo picked = pickMemo(1);
        Lines file(ini.bytes());
        // Encrypted under the same key, the new text is a perfectly readable memo; the refusal has
        // to come from the difference to the pick, not from a failed decryption.
        file.set(c.key, crypt::EncryptText(QString::fromUtf8(c.text), key).toLatin1());
        ini.write(file.bytes());
        // Taken after the outside write, so that the comparison below shows any byte a refused
        // call wrote.
        const QByteArray changed = ini.bytes();
        EXPECT_EQ(updateMemo(picked, "typed", "text", key).status, StoreResult::Status::ChangedElsewhere);
        EXPECT_EQ(deleteMemo(picked).status, StoreResult::Status::ChangedElsewhere);
        EXPECT_EQ(ini.bytes(), changed) << "nothing written over the memo now in the slot";
        // Picked afresh, the same memo is updated.
        EXPECT_TRUE(updateMemo(pickMemo(1), "typed", "text", key));
        EXPECT_EQ(memofile::readMemo(1, key), (memofile::Memo{"typed", "text"}));
    }
}

} // namespace
