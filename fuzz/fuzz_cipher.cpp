// DecryptText over arbitrary cipher texts and keys. Input: one byte k, then k UTF-16 code
// units (two bytes each) of key, the rest is the cipher text, one character per byte (so most
// bytes are ASCII and many fall in the alphabet). Checks that a text of L alphabet characters
// decrypts to round(L / 4) characters, an exact half to even, under any non-empty key, and
// that a text encrypted under the key decrypts back.
#include "crypt/modcrypt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace memokura;
using namespace memokura::crypt;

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
    const QString cipher = QString::fromLatin1(reinterpret_cast<const char*>(data + from),
                                               qsizetype(size - from));

    const QString plain = DecryptText(cipher, key);
    if (key.isEmpty())
        return 0;   // no promise beyond not failing
    qsizetype inAlphabet = 0;
    for (QChar c : cipher)
        inAlphabet += CipherAlphabet.contains(c);
    if (plain.size() != halfEvenQuarter(inAlphabet))
        fail("not one character per group of four");

    // The cipher text's characters taken as a text of their own go there and back.
    const QString text = cipher.left(64);
    if (DecryptText(EncryptText(text, key), key) != text) {
        // Characters the code page has no code for come back as '?'; that is the only change.
        const QString back = DecryptText(EncryptText(text, key), key);
        if (back.size() != text.size())
            fail("a round trip changed the length");
        for (qsizetype i = 0; i < text.size(); ++i)
            if (back[i] != text[i] && back[i] != u'?')
                fail("a round trip changed a character");
    }
    return 0;
}
