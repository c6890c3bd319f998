/*
 * Checks a text cipher that XORs character codes with key codes and writes each result as four hex
 * digits, each digit spelled by a character from one of five 16-character alphabet blocks. Since
 * the block is picked at random, cipher texts can't be compared directly: hexOf reduces one to its
 * digits, and cipherOf builds one from chosen digits and blocks. The table of hand-worked cases
 * feeds both the encryption and decryption tests. Later tests cover foreign characters, odd digit
 * counts, wrong keys and characters without a code, then hold decryptAsciiInto to the result of
 * DecryptText.
 */
#include "crypt/modcrypt.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace memokura;
using namespace memokura::crypt;

namespace {

// A digit's index is its value, so expected hex must be upper case: indexOf is case-sensitive and
// would return -1 for 'a'.
const QString kHexDigits = QStringLiteral("0123456789ABCDEF");

// The hex digits a cipher text stands for, whatever blocks its characters came from.
QString hexOf(const QString& cipher)
{
    QString hex;
    for (QChar ch : cipher) {
        // Index 39 is block 2, digit 7, since 39 % 16 = 7. A character outside the alphabet gives
        // -1 and is dropped, so callers that care must check membership themselves.
        const qsizetype q = CipherAlphabet.indexOf(ch);
        if (q >= 0)
            hex += kHexDigits[q % 16];
    }
    return hex;
}

// A cipher text for hex, digit j written with a character of block (j + firstBlock) mod 5.
QString cipherOf(const QString& hex, int firstBlock = 0)
{
    QString cipher;
    // With firstBlock 2, a leading '7' becomes alphabet index 16 * 2 + 7 = 39, and the next digit
    // comes from block 3.
    for (qsizetype j = 0; j < hex.size(); ++j)
        cipher += CipherAlphabet[16 * ((j + firstBlock) % 5) + kHexDigits.indexOf(hex[j])];
    return cipher;
}

// The text must consist of characters that have a code and take one UTF-16 unit, because the
// expected cipher length is computed as 4 * text.size().
struct RoundTrip {
    QString text;
    QString key;
    QString hex; // worked out by hand from the character codes
    const char* what;
};

// Hex digits that no encryption gives, and what the decryption makes of them.
struct Decryption {
    QString hex;
    QString key;
    QString text;
    const char* what;
};

// The key positions noted in the rows follow (n + i) mod k + 1 for text length n, key length k and
// i counted from 1. For n = 8, k = 8 the first is 9 mod 8 + 1 = 2 and the last 16 mod 8 + 1 = 1.
const std::vector<RoundTrip> kRoundTrips = {
    // n = 3, k = 8: key characters 5, 6, 7 ('E' 0x45, 'F' 0x46, 'G' 0x47) against 'a' 0x61.
    {u"aaa"_qs, u"ABCDEFGH"_qs, u"002400270026"_qs, "text of 3 with key of 8 uses key characters 5, 6, 7"},
    // n = 8, k = 8: key characters 2 to 8, then 1, against 'A' 0x41.
    {u"AAAAAAAA"_qs, u"ABCDEFGH"_qs, u"00030002000500040007000600090000"_qs,
        "text of 8 with key of 8 runs from key character 2 round to 1"},
    {u"A"_qs, u"x"_qs, u"0039"_qs, "one-character text and key"},
    // n = 2, k = 8: key characters 4 'o' and 5 'k'.
    {u"Hi"_qs, u"Memokura"_qs, u"00270002"_qs, "key longer than the text"},
    {u"M"_qs, u"M"_qs, u"0000"_qs, "text character equal to its key character"},
    {u"ｱｲ"_qs, u"k"_qs, u"00DA00D9"_qs, "half-width katakana are single-byte codes"},
    {u"あ漢"_qs, u"a"_qs, u"82C18ADE"_qs, "double-byte characters keep their lead byte"},
    {u"Ａ"_qs, u"a"_qs, u"8201"_qs, "full-width letter"},
    // k = 2, n = 3: key characters 1, 2, 1 (あ 0x82A0, い 0x82A2).
    {u"xyz"_qs, u"あい"_qs, u"82D882DB82DA"_qs, "double-byte key on ASCII text"},
    {u"漢"_qs, u"字"_qs, u"0425"_qs, "double-byte text and key cancel the lead bits"},
    {u"\r\n"_qs, u"A"_qs, u"004C004B"_qs, "line break"},
};

TEST(Cipher, EncryptTextGivesTheHexOfTheXorredCodesInAlphabetCharacters)
{
    for (const RoundTrip& c : kRoundTrips) {
        const QString cipher = EncryptText(c.text, c.key);
        EXPECT_EQ(cipher.size(), 4 * c.text.size()) << c.what;
        // Needed besides the hex comparison, because hexOf silently skips a foreign character.
        for (QChar ch : cipher)
            EXPECT_TRUE(CipherAlphabet.contains(ch)) << c.what;
        EXPECT_EQ(hexOf(cipher), c.hex) << c.what;
        EXPECT_EQ(DecryptText(cipher, c.key), c.text) << c.what;
    }
}

TEST(Cipher, DecryptTextIgnoresWhichBlockADigitCameFrom)
{
    // Five starting blocks, with the block advancing per digit, mean that each digit of a case is
    // read once from each block.
    for (const RoundTrip& c : kRoundTrips)
        for (int block = 0; block < 5; ++block)
            EXPECT_EQ(DecryptText(cipherOf(c.hex, block), c.key), c.text) << c.what << " block " << block;
}

TEST(Cipher, LongMixedTextRoundTripsUnderShortAndLongKeys)
{
    QString text;
    // Dropping 0 to 6 leading characters shifts the repeats, so the same characters meet different
    // key positions. The cut falls before any character that would be split.
    for (int i = 0; i < 300; ++i)
        text += u"メモ帳ﾒﾓ abc123!\"'~\\ 漢字①Ⅹ\r\n"_qs.mid(i % 7);
    const std::vector<QString> keys = {
        u"k"_qs,
        u"Memokura"_qs,
        u"パスワード"_qs,
        u"ｶﾅkey漢字"_qs,
        text + u"x"_qs,
    };
    for (const QString& key : keys) {
        const QString cipher = EncryptText(text, key);
        ASSERT_EQ(cipher.size(), 4 * text.size());
        // The last key is one character longer than the whole text, so only its start goes into
        // the failure message.
        EXPECT_EQ(DecryptText(cipher, key), text) << key.left(10).toStdString();
    }
}

TEST(Cipher, RandomPicksUseAllFiveBlocksAndDifferBetweenCalls)
{
    const QString text(200, u'a');
    const QString first = EncryptText(text, u"key"_qs);
    const QString second = EncryptText(text, u"key"_qs);
    EXPECT_NE(first, second);
    // Same text and key give the same digits; only the choice of block may differ between the
    // calls.
    EXPECT_EQ(hexOf(first), hexOf(second));
    std::set<qsizetype> blocks;
    // 200 characters give 800 picks, enough that evenly spread picks would practically never miss
    // a block. An index of -1 would count as block 0 here, since -1 / 16 is 0.
    for (QChar ch : first)
        blocks.insert(CipherAlphabet.indexOf(ch) / 16);
    EXPECT_EQ(blocks.size(), 5u);
}

TEST(Cipher, EmptyTextGivesEmptyTextWhateverTheKey)
{
    for (const QString& key : {QString(), u"k"_qs, RecordKey}) {
        EXPECT_EQ(EncryptText(QString(), key), QString());
        EXPECT_EQ(DecryptText(QString(), key), QString());
        // Nothing is left once the foreign characters are skipped, so the result is empty even
        // with an empty key.
        EXPECT_EQ(DecryptText(u" \r\n~\"'"_qs, key), QString());
    }
}

TEST(Cipher, CharactersOutsideTheAlphabetAreSkippedWhereverTheyStand)
{
    const QString text = u"秘密のメモ abc"_qs;
    const QString key = u"Memokura"_qs;
    const QString cipher = EncryptText(text, key);
    const std::vector<QString> noise = {
        u" "_qs,
        u"\r\n"_qs,
        u"~"_qs,
        u"\""_qs,
        u"'"_qs,
        u"\t"_qs,
        u"é"_qs,
        u"😀"_qs,
        u"あ"_qs,
    };
    // The cipher text has 36 characters, and steps of 3 against groups of 4 put the noise at each
    // offset within a group, as well as at both ends.
    for (qsizetype at = 0; at <= cipher.size(); at += 3) {
        for (const QString& extra : noise) {
            QString damaged = cipher;
            damaged.insert(at, extra);
            EXPECT_EQ(DecryptText(damaged, key), text) << "at " << at;
        }
    }
    // Cutting after 7 characters splits the second group between its third and fourth digit.
    EXPECT_EQ(DecryptText(u"  "_qs + cipher.left(7) + u"\r\n"_qs + cipher.mid(7) + u"~~"_qs, key), text);
}

// The rows fit one rule: round(L / 4) groups, with group i using key position round(L / 4 + i) mod
// k + 1, halves going to the even number. For L = 10, L / 4 = 2.5 gives 2 groups; 3.5 and 4.5 both
// round to 4, and 4 mod 3 + 1 = 2 selects 'B', so 0x20 ^ 0x42 yields 'b' twice.
TEST(Cipher, DigitCountsThatAreNoMultipleOfFourRoundToEven)
{
    // Key "ABC" = 0x41 0x42 0x43; L = 4m + s digits.
    const std::vector<Decryption> cases = {
        {u"00200020"_qs, u"ABC"_qs, u"ab"_qs, "s = 0, m = 2: key positions (2 + i) mod 3 + 1 = 1, 2"},
        {u"002000207"_qs, u"ABC"_qs, u"ab"_qs, "s = 1: last digit ignored, positions as for m = 2"},
        {u"002000207F"_qs, u"ABC"_qs, u"bb"_qs,
            "s = 2, m = 2 even: g = 2, positions round(3.5) = 4 and round(4.5) = 4, both key character 2"},
        {u"0020002000202B"_qs, u"ABC"_qs, u"baah"_qs,
            "s = 2, m = 3 odd: g = 4, last group 2B, positions from 4, 6, 6, 8"},
        {u"0020002006A"_qs, u"ABC"_qs, u"bc+"_qs,
            "s = 3: g = 3, last group 06A plain, positions from m + i + 1 = 4, 5, 6"},
        {u"7"_qs, u"ABC"_qs, QString(), "s = 1, m = 0: no group"},
        {u"7F"_qs, u"ABC"_qs, QString(), "s = 2, m = 0: round(0.5) = 0 groups"},
        {u"002"_qs, u"あ"_qs, u"い"_qs,
            "three digits against a double-byte key give a double-byte character"},
    };
    for (const Decryption& c : cases)
        EXPECT_EQ(DecryptText(cipherOf(c.hex, 2), c.key), c.text) << c.what;
}

TEST(Cipher, DamagedOrWronglyKeyedCipherTextDecryptsWithoutFailing)
{
    const std::vector<Decryption> cases = {
        {u"0141"_qs, u"A"_qs, u"\uFFFD"_qs, "z = 0x0100 lies between 256 and 32767"},
        {u"00C0"_qs, u"A"_qs, u"\uFFFD"_qs, "z = 0x0081 is a lead byte alone"},
        {u"81EC"_qs, u"A"_qs, u"\uFFFD"_qs, "z = 0x81AD is a pair that forms no character"},
    };
    for (const Decryption& c : cases)
        EXPECT_EQ(DecryptText(cipherOf(c.hex), c.key), c.text) << c.what;

    const QString cipher = EncryptText(u"secret"_qs, u"right"_qs);
    // A wrong key is not detected: each group still gives one character. The first is 0x73 ^ 0x67
    // ^ 0x6F = 0x7B, '{' instead of 's'.
    const QString wrong = DecryptText(cipher, u"wrong"_qs);
    EXPECT_EQ(wrong.size(), 6);
    EXPECT_NE(wrong, u"secret"_qs);
}

TEST(Cipher, CharacterWithoutCodeCountsOnceAndBecomesQuestionMark)
{
    const QString cipher = EncryptText(u"a😀b"_qs, u"K"_qs);
    // The emoji takes two UTF-16 units but counts as one character, so the length is 3 * 4 and not
    // 4 * 4.
    EXPECT_EQ(cipher.size(), 12);
    EXPECT_EQ(DecryptText(cipher, u"K"_qs), u"a?b"_qs);
}

// The prepared-key read that start-up uses for thousands of titles gives DecryptText's text
// for every usual cipher text, and leaves every other kind to it.
TEST(Cipher, DecryptIntoAPreparedBufferReadsWhatDecryptTextReads)
{
    // 48 characters, giving 192 cipher bytes, that mix single-byte and double-byte codes.
    const QString mixed = u"あ漢ｱ A\r\n~"_qs + QString(40, u'字');
    struct Case {
        QByteArray cipher;
        QString key;
        bool usual;
        const char* what;
    };
    const std::vector<Case> cases = {
        {EncryptText(mixed, u"ABCDEFGH"_qs).toLatin1(), u"ABCDEFGH"_qs, true,
            "mixed text, long enough for vector steps"},
        {EncryptText(u"xyz"_qs, u"あい"_qs).toLatin1(), u"あい"_qs, true, "double-byte key"},
        {EncryptText(mixed, u"right"_qs).toLatin1(), u"wrong"_qs, true,
            "another key reads something else alike"},
        {cipherOf(u"0141"_qs).toLatin1(), u"A"_qs, true, "a code that is no character"},
        {cipherOf(u"00410042"_qs).toLatin1() + "~", u"A"_qs, false, "a character outside the alphabet"},
        {cipherOf(u"004100420"_qs).toLatin1(), u"A"_qs, false, "digits that are no multiple of four"},
        {cipherOf(u"0041"_qs).toLatin1(), QString(), false, "no key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PreparedKey key(c.key);
        // The '#' filling makes any write visible when the call refuses the input. For nine bytes
        // the division gives two characters, so the leftover byte is what gets refused, not the
        // buffer size.
        QString text(c.cipher.size() / 4, u'#');
        const QString before = text;
        ASSERT_EQ(decryptAsciiInto(c.cipher, key, text), c.usual);
        // After a refusal the buffer must be untouched, so that the caller can fall back to
        // DecryptText.
        if (c.usual)
            EXPECT_EQ(text, DecryptText(QString::fromLatin1(c.cipher), c.key));
        else
            EXPECT_EQ(text, before);
    }
    // A buffer of another size is refused, as the caller sized it wrong.
    const QByteArray cipher = EncryptText(u"abc"_qs, u"K"_qs).toLatin1();
    // Twelve cipher bytes need three characters, one more than this buffer holds.
    QString small(2, u'#');
    EXPECT_FALSE(decryptAsciiInto(cipher, PreparedKey(u"K"_qs), small));
    EXPECT_EQ(small, u"##"_qs);
}

} // namespace
