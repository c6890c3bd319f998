#include "platform/core/codepage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace memokura;
using namespace memokura::platform;

namespace {

struct KnownCode {
    char32_t ch;
    int code;
    const char* what;
};

// Codes that stored files of the Windows program already hold.
const std::vector<KnownCode> kKnownCodes = {
    {U'\0', 0x00, "NUL"},
    {U'\r', 0x0D, "carriage return"},
    {U'A', 0x41, "ASCII letter"},
    {U'\\', 0x5C, "backslash, not the yen sign"},
    {U'~', 0x7E, "tilde, not the overline"},
    {U'\uFF61', 0xA1, "half-width ideographic full stop, first single-byte katakana code"},
    {U'ｱ', 0xB1, "half-width katakana a"},
    {U'ﾟ', 0xDF, "half-width semi-voiced mark, last single-byte katakana code"},
    {U'　', 0x8140, "ideographic space"},
    {U'あ', 0x82A0, "hiragana a"},
    {U'漢', 0x8ABF, "kanji"},
    {U'Ａ', 0x8260, "full-width letter"},
    {U'～', 0x8160, "full-width tilde"},
    {U'－', 0x817C, "full-width hyphen-minus"},
    {U'①', 0x8740, "NEC circled digit"},
    {U'Ⅰ', 0x8754, "roman numeral, NEC row wins over the IBM duplicate"},
    {U'￢', 0x81CA, "full-width not sign, JIS row wins over the vendor duplicates"},
    {U'纊', 0xFA5C, "IBM extension wins over its NEC-selected copy"},
    {U'髙', 0xFBFC, "IBM extension kanji"},
    {U'\uE000', 0xF040, "first user-defined character"},
};

TEST(CodePage, KnownCharactersHaveTheirWindowsCodesBothWays)
{
    for (const KnownCode& c : kKnownCodes) {
        EXPECT_EQ(platform::cp932::codeOf(c.ch), c.code) << c.what;
        EXPECT_EQ(platform::cp932::charOf(quint16(c.code)), c.ch) << c.what;
    }
}

TEST(CodePage, DuplicateCodesDecodeToOneCharacterThatEncodesToItsPreferredCode)
{
    struct Duplicate {
        quint16 code;
        char32_t ch;
        int preferred;
    };
    const std::vector<Duplicate> cases = {
        {0xFA4A, U'Ⅰ', 0x8754}, // IBM roman numeral I
        {0xEEF9, U'￢', 0x81CA}, // NEC-selected IBM not sign
        {0xFA54, U'￢', 0x81CA}, // IBM not sign
        {0x8790, U'≒', 0x81E0}, // NEC row 13 approximately equal
        {0xED40, U'纊', 0xFA5C}, // NEC-selected copy of an IBM extension
    };
    for (const Duplicate& d : cases) {
        EXPECT_EQ(platform::cp932::charOf(d.code), d.ch) << std::hex << d.code;
        EXPECT_EQ(platform::cp932::codeOf(d.ch), d.preferred) << std::hex << d.code;
    }
}

TEST(CodePage, EveryCharacterOfEveryCodeEncodesBackToACodeOfThatCharacter)
{
    int characters = 0;
    for (quint32 code = 0; code < 0x10000; ++code) {
        const char32_t ch = platform::cp932::charOf(quint16(code));
        if (ch == U'\uFFFD')
            continue;
        ++characters;
        const int back = platform::cp932::codeOf(ch);
        ASSERT_GE(back, 0) << std::hex << code;
        ASSERT_EQ(platform::cp932::charOf(quint16(back)), ch) << std::hex << code;
        // A single-byte code is never the first byte of a pair, or stored texts would be ambiguous.
        if (code < 0x100)
            ASSERT_EQ(back, int(code)) << std::hex << code;
        else // lead bytes 0x81-0x9F and 0xE0-0xFC, as decoding a byte string assumes
            ASSERT_TRUE((code >= 0x8100 && code < 0xA000) || (code >= 0xE000 && code < 0xFD00))
                << std::hex << code;
    }
    // 188 single bytes (ASCII, katakana) and the double-byte table with its 1880 user-defined codes.
    EXPECT_GT(characters, 9000);
}

TEST(CodePage, CodesThatAreNoCharacterDecodeToReplacementCharacter)
{
    const std::vector<quint16> codes = {
        0x0100,
        0x4141,
        0x7FFF, // 256 to 32767: no lead byte
        0x80,
        0xA0,
        0xFD,
        0xFE,
        0xFF, // single bytes without a character
        0x81,
        0x82,
        0xFC, // a lead byte alone
        0x8100,
        0x817F,
        0x81FD, // lead byte with a byte that is no trail byte
        0x85A0,
        0xEB40, // unassigned rows
        0xB140, // a katakana byte is no lead byte
        0xFFFF,
    };
    for (quint16 code : codes)
        EXPECT_EQ(platform::cp932::charOf(code), U'\uFFFD') << std::hex << code;
}

TEST(CodePage, CharactersOutsideTheCodePageHaveNoCode)
{
    const std::vector<char32_t> chars = {
        U'😀',
        U'\uFFFD',
        U'¥',
        U'\u203E',
        U'\u301C' /* wave dash */,
        U'é',
        char32_t(0xD800),
        U'한',
    };
    for (char32_t ch : chars)
        EXPECT_EQ(platform::cp932::codeOf(ch), -1) << std::hex << quint32(ch);
}

TEST(CodePage, UnencodableListsEachMissingCharacterOnceInOrder)
{
    EXPECT_EQ(platform::cp932::unencodable(u"aあ😀b¥😀é¥ｱ"_qs), u"😀¥é"_qs);
    EXPECT_EQ(platform::cp932::unencodable(u"メモ①～"_qs), QString());
    EXPECT_EQ(platform::cp932::unencodable(QString(QChar(0xDC00)) + u"x"_qs), QString(QChar(0xDC00)));
}

TEST(CodePage, EncodeAndDecodeConvertWholeTexts)
{
    const QString text = u"Key=あ漢ｱ①\\~\r\n"_qs;
    const QByteArray bytes = "Key=\x82\xA0\x8A\xBF\xB1\x87\x40\\~\r\n";
    EXPECT_EQ(platform::cp932::encode(text), bytes);
    EXPECT_EQ(platform::cp932::decode(bytes), text);
    EXPECT_EQ(platform::cp932::encode(u"A😀あ¥"_qs), QByteArray("A?\x82\xA0?"));
}

TEST(CodePage, DecodeTurnsInvalidBytesIntoReplacementCharacters)
{
    struct Case {
        QByteArray bytes;
        QString text;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"A\x82", u"A\uFFFD"_qs, "lead byte at the end"},
        {"\x81 x", u"\uFFFD x"_qs, "lead byte before a byte that is no trail byte"},
        {"\x85\x40z", u"\uFFFDz"_qs, "unassigned pair is one character"},
        {"\x80\xA0\xFF", u"\uFFFD\uFFFD\uFFFD"_qs, "single bytes without a character"},
        {"\xB1\x40", u"ｱ@"_qs, "katakana byte followed by a trail-range byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::cp932::decode(c.bytes), c.text) << c.what;
}

} // namespace
