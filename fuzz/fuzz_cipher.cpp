// DecryptText over arbitrary cipher texts and keys. Input: one byte k, then k UTF-16 code
// units (two bytes each) of key, the rest is the cipher text, one character per byte (so most
// bytes are ASCII and many fall in the alphabet). Checks that a text of L alphabet characters
// decrypts to round(L / 4) characters, an exact half to even, under any non-empty key; that
// both directions agree with a decoder and an encoder written here from the rules the
// hand-worked vectors follow (digits, key positions, signed groups), so an error made alike in
// both directions shows; and that a text encrypted under the key decrypts back, with '?' only
// for characters the code page has no code for.
#include "crypt/modcrypt.h"
#include "platform/core/codepage.h"

#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace memokura;
using namespace memokura::crypt;
namespace cp932 = memokura::platform::cp932;

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "cipher: %s\n", what);
    abort();
}

qsizetype halfEvenQuarter(qsizetype l)
{
    const qsizetype whole = l / 4, rest = l % 4;
    if (rest != 2)
        return whole + (rest > 2);
    return whole + (whole % 2);
}

// The code page codes of a text's characters; none when one of them has no code.
std::optional<std::vector<quint16>> codes(const QString& text)
{
    std::vector<quint16> out;
    for (char32_t ch : text.toUcs4()) {
        const int code = cp932::codeOf(ch);
        if (code < 0)
            return std::nullopt;
        out.push_back(quint16(code));
    }
    return out;
}

// The hex digits a cipher text stands for: an alphabet character's position mod 16.
std::vector<int> digitsOf(const QString& cipher)
{
    std::vector<int> digits;
    for (QChar c : cipher)
        if (const qsizetype q = CipherAlphabet.indexOf(c); q >= 0)
            digits.push_back(int(q % 16));
    return digits;
}

// Groups of four digits (the last may be short), group i keyed by the key character at
// (round(L / 4 + i) mod k) + 1, the code of y XOR d read back in the code page.
QString decodeHere(const QString& cipher, const std::vector<quint16>& key)
{
    const std::vector<int> h = digitsOf(cipher);
    const qsizetype l = qsizetype(h.size());
    const qsizetype k = qsizetype(key.size());
    std::u32string out;
    for (qsizetype i = 1; i <= halfEvenQuarter(l); ++i) {
        quint16 y = 0;
        for (qsizetype j = 4 * i - 4; j < std::min(4 * i, l); ++j)
            y = quint16(y << 4 | h[size_t(j)]);
        const qsizetype p = halfEvenQuarter(l + 4 * i) % k + 1;
        out += cp932::charOf(quint16(y ^ key[size_t(p - 1)]));
    }
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

// The digits EncryptText must write: character i XOR key character ((i + n) mod k) + 1, as
// four hex digits.
std::vector<int> encodeHere(const std::vector<quint16>& text, const std::vector<quint16>& key)
{
    const size_t n = text.size(), k = key.size();
    std::vector<int> digits;
    for (size_t i = 1; i <= n; ++i) {
        const quint16 x = text[i - 1] ^ key[(i + n) % k];
        for (int shift = 12; shift >= 0; shift -= 4)
            digits.push_back(x >> shift & 0xF);
    }
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyUnits = std::min<size_t>(data[0], (size - 1) / 2);
    QString key;
    for (size_t i = 0; i < keyUnits; ++i)
        key.append(QChar(char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8)));
    const size_t from = 1 + 2 * keyUnits;
    const QString cipher =
        QString::fromLatin1(reinterpret_cast<const char*>(data + from), qsizetype(size - from));

    const QString plain = DecryptText(cipher, key);
    if (key.isEmpty())
        return 0; // no promise beyond not failing
    qsizetype inAlphabet = 0;
    for (QChar c : cipher)
        inAlphabet += CipherAlphabet.contains(c);
    if (plain.size() != halfEvenQuarter(inAlphabet))
        fail("not one character per group of four");

    // The cipher text's characters taken as a text of their own go there and back.
    const QString text = cipher.left(64);
    const QString back = DecryptText(EncryptText(text, key), key);
    if (back.size() != text.size())
        fail("a round trip changed the length");
    for (qsizetype i = 0; i < text.size(); ++i)
        if (back[i] != text[i] && !(back[i] == u'?' && cp932::codeOf(text[i].unicode()) < 0))
            fail("a round trip changed a character that has a code");

    // A key whose characters all have codes: both directions against the rules.
    const auto keyCodes = codes(key);
    if (!keyCodes)
        return 0;
    if (plain != decodeHere(cipher, *keyCodes))
        fail("DecryptText differs from the decoder of the rules");
    QString codable;
    for (QChar c : text)
        if (cp932::codeOf(c.unicode()) >= 0)
            codable += c;
    if (digitsOf(EncryptText(codable, key)) != encodeHere(*codes(codable), *keyCodes))
        fail("EncryptText differs from the encoder of the rules");
    return 0;
}
