// rekeyText must give exactly what decrypting and encrypting again gives, also for cipher
// texts that a wrong key or a hand-edited file has damaged. The block of each character is a
// random pick, so results are compared as the hex digits they stand for.
#include "crypt/modcrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace memokura;
using namespace memokura::crypt;

namespace {

QString hexOf(const QString& cipher)
{
    static const QString digits = QStringLiteral("0123456789ABCDEF");
    QString hex;
    for (QChar ch : cipher) {
        const qsizetype q = CipherAlphabet.indexOf(ch);
        hex += q >= 0 ? digits[q % 16] : QChar(u'!'); // '!' marks a character outside the alphabet
    }
    return hex;
}

void expectSameAsComposition(
    const QString& cipher, const QString& oldKey, const QString& newKey, const std::string& what)
{
    const QString fused = rekeyText(cipher, oldKey, newKey);
    const QString plain = EncryptText(DecryptText(cipher, oldKey), newKey);
    ASSERT_EQ(fused.size(), plain.size()) << what;
    EXPECT_EQ(hexOf(fused), hexOf(plain)) << what;
    // The stored-bytes form, for every cipher text a settings file can hold as ASCII.
    if (std::all_of(cipher.cbegin(), cipher.cend(), [](QChar c) { return c.unicode() < 128; })) {
        const QString stored = QString::fromLatin1(rekeyAscii(cipher.toLatin1(), oldKey, newKey));
        EXPECT_EQ(hexOf(stored), hexOf(plain)) << what << ", as stored bytes";
        // Over the stored bytes themselves, when the result is as long; else left as it was.
        QByteArray bytes = cipher.toLatin1();
        const QByteArray before = bytes;
        if (rekeyAsciiInPlace(bytes.data(), bytes.size(), oldKey, newKey))
            EXPECT_EQ(hexOf(QString::fromLatin1(bytes)), hexOf(plain)) << what << ", in place";
        else
            EXPECT_EQ(bytes, before) << what << ", refused in place";
        if (plain.size() == cipher.size() && !newKey.isEmpty() && cipher.size() % 4 == 0
            && hexOf(cipher).indexOf(u'!') < 0)
            EXPECT_TRUE(rekeyAsciiInPlace(bytes.data(), bytes.size(), oldKey, newKey)) << what;
    }
}

struct FixedCase {
    const char* what;
    QString cipher;
    QString oldKey;
    QString newKey;
};

TEST(RekeyText, EqualsDecryptThenEncryptOnTheEdgeCases)
{
    const QString mixed = u"買い物メモ ｶﾞｽ料金 abc\r\n∵≒≡∫"_qs; // the last four have two codes each
    const std::vector<FixedCase> cases = {
        {"empty cipher text", QString(), u"古い鍵"_qs, u"new"_qs},
        {"only characters outside the alphabet", u" ~\r\n漢~ "_qs, u"古い鍵"_qs, u"new"_qs},
        {"a real cipher text of mixed characters", EncryptText(mixed, u"古い鍵"_qs), u"古い鍵"_qs,
            u"new key"_qs},
        {"decrypted under the wrong key", EncryptText(mixed, u"right"_qs), u"wrong"_qs, u"ｷｰ"_qs},
        {"one-character keys", EncryptText(mixed, u"k"_qs), u"k"_qs, u"鍵"_qs},
        {"new key longer than the text", EncryptText(u"ab"_qs, u"x"_qs), u"x"_qs,
            u"a much longer key than the text"_qs},
        {"spaces and line breaks inside", EncryptText(mixed, u"k"_qs).insert(7, u" \r\n~"_qs), u"k"_qs,
            u"n"_qs},
    };
    for (const FixedCase& c : cases)
        expectSameAsComposition(c.cipher, c.oldKey, c.newKey, c.what);

    // Digit counts 4m + s for every s, and for even and odd m where two digits are left over.
    const QString whole = EncryptText(mixed, u"k"_qs);
    for (int cut = 1; cut <= 12; ++cut)
        expectSameAsComposition(
            whole.left(whole.size() - cut), u"k"_qs, u"ｱｲｳ"_qs, "cut by " + std::to_string(cut));
}

TEST(RekeyText, EqualsDecryptThenEncryptOnRandomDamagedCipherTexts)
{
    std::mt19937 rng(20240611);
    // Alphabet characters most of the time, now and then one it skips: ASCII outside it,
    // a space, a tilde, a double-byte character.
    QString junk;
    for (char16_t u = 33; u < 127; ++u)
        if (!CipherAlphabet.contains(QChar(u)))
            junk += QChar(u);
    junk += u" ~漢ｱ\r\n"_qs;
    const QString keyPool = u"abcXYZ019 ｱｲｳ古い鍵あ∵≒"_qs;
    auto pick = [&](const QString& pool) { return pool[int(rng() % unsigned(pool.size()))]; };
    auto randomKey = [&] {
        QString key;
        for (int n = 1 + int(rng() % 12); n > 0; --n)
            key += pick(keyPool);
        return key;
    };

    for (int round = 0; round < 400; ++round) {
        QString cipher;
        for (int n = int(rng() % 90); n > 0; --n)
            cipher += rng() % 10 == 0 ? pick(junk) : pick(CipherAlphabet);
        expectSameAsComposition(cipher, randomKey(), randomKey(), "round " + std::to_string(round));
    }
}

} // namespace
