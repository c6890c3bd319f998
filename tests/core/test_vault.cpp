// The strong format's building blocks: the password record, the key and the sealed values.
#include <gtest/gtest.h>

#include <QStringList>

#include <sodium.h>

#include <functional>
#include <random>

#include "crypt/modcrypt.h"
#include "crypt/vault.h"

using namespace memokura::crypt;
using namespace memokura::crypt::vault;

namespace {

// Checks the vault from its stored record down to its base64 decoder. Vault::create makes a record
// with a cost, salt, file id and verifier, recordText and parseRecord carry it through text, and
// Vault::open accepts it only under the right password. A vault then seals and opens texts as a
// title or a body. The decoder is compared with libsodium's, which serves as the reference for
// both accepted and refused input.
const QString Password = QStringLiteral("合言葉 pw");

// A new vault at the lowest allowed cost, since each call derives a key. Two calls with one
// password give unrelated vaults, so a test that needs the same key must reopen a record instead.
Vault quickVault(const QString& password = Password)
{
    std::optional<Vault> v = Vault::create(password, minimumLimits());
    EXPECT_TRUE(v.has_value());
    return std::move(*v);
}

TEST(VaultRecord, ReadsBackWhatItWroteAndOpensOnlyUnderItsPassword)
{
    const Vault made = quickVault();
    const QString text = recordText(made.record());
    ASSERT_TRUE(isVaultRecord(text));
    // The accepted range is 33 to 126, which leaves out the space as well as control characters.
    for (QChar c : text)
        ASSERT_TRUE(c.unicode() > 32 && c.unicode() < 127) << "not printable ASCII: " << text.toStdString();

    const std::optional<Record> parsed = parseRecord(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->limits, minimumLimits());
    EXPECT_EQ(parsed->salt, made.record().salt);
    EXPECT_EQ(parsed->fileId, made.record().fileId);

    EXPECT_TRUE(Vault::open(*parsed, Password));
    // Differs from the password only in the case of its last letter.
    EXPECT_FALSE(Vault::open(*parsed, QStringLiteral("合言葉 pW")));
    EXPECT_FALSE(Vault::open(*parsed, QString()));
}

TEST(VaultRecord, TwoRecordsOfOnePasswordShareNeitherSaltNorFile)
{
    const Vault a = quickVault(), b = quickVault();
    // Both must be new for each vault: equal salts would give one password the same key in two
    // files, and equal file ids would remove what ties a value to its file.
    EXPECT_NE(a.record().salt, b.record().salt);
    EXPECT_NE(a.record().fileId, b.record().fileId);
}

TEST(VaultRecord, NoClassicRecordIsTakenForOne)
{
    for (const QString& password :
        {QStringLiteral("a"), QStringLiteral("Memokura"), QStringLiteral("~~~~")}) {
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(isVaultRecord(EncryptText(password, RecordKey)));
    }
    EXPECT_FALSE(isVaultRecord(QString()));
}

TEST(VaultRecord, MalformedRecordsAreRefused)
{
    const QString good = recordText(quickVault().record());
    const QStringList parts = good.split(u':');
    // By index: 0 the version, 1 the algorithm, 2 the passes, 3 the memory in bytes, 4 the salt, 5
    // the file id, 6 the verifier. The cases below rely on this order.
    ASSERT_EQ(parts.size(), 7);
    // Replaces one part and keeps the other six valid, so a refusal can only come from that part.
    auto with = [&](int i, const QString& value) {
        QStringList p = parts;
        p[i] = value;
        return p.join(u':');
    };
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"another version", QString(good).replace(QStringLiteral("vault3"), QStringLiteral("vault4"))},
        {"another algorithm", with(1, QStringLiteral("scrypt"))},
        {"a part missing", parts.mid(0, 6).join(u':')},
        {"a part too many", good + QStringLiteral(":x")},
        {"passes zero", with(2, QStringLiteral("0"))},
        {"passes beyond reason", with(2, QStringLiteral("1000000"))},
        {"passes with a sign", with(2, QStringLiteral("+2"))},
        {"memory below the least", with(3, QStringLiteral("1024"))},
        {"memory beyond reason", with(3, QStringLiteral("99999999999999"))},
        {"salt too short", with(4, parts[4].left(10))},
        {"salt not base64", with(4, QString(parts[4]).replace(0, 1, u'*'))},
        {"file id too long", with(5, parts[5] + QStringLiteral("AAAA"))},
        {"verifier cut", with(6, parts[6].left(parts[6].size() - 4))},
        {"padding", with(6, parts[6] + QStringLiteral("=="))},
    };
    // The unchanged record must parse, or the refusals below would prove nothing about the
    // changes.
    EXPECT_TRUE(parseRecord(good));
    for (const auto& c : cases)
        EXPECT_FALSE(parseRecord(c.text)) << c.what << ": " << c.text.toStdString();
}

// Beyond libsodium's sensitive cost a doctored record would hold the gate for minutes and take
// gigabytes; below its least, no key is derived at all. Either way the record is damaged, and
// it says so before any key is derived.
TEST(VaultRecord, CostsOutsideTheBoundsAreDamageNamedBeforeAnyDerivation)
{
    const QString good = recordText(quickVault().record());
    QStringList parts = good.split(u':');
    auto withCost = [&](const char* ops, const char* mem) {
        QStringList p = parts;
        p[2] = QString::fromLatin1(ops);
        p[3] = QString::fromLatin1(mem);
        return p.join(u':');
    };
    // Each bound holds on its own: five passes are refused even at the least memory, and four
    // passes are refused once the memory is 1,024 bytes over 1,073,741,824.
    const struct {
        const char *ops, *mem;
        bool allowed;
    } cases[] = {
        {"4", "1073741824", true}, // the sensitive cost itself
        {"1", "8192", true}, // the least
        {"5", "8192", false},
        {"4", "1073742848", false}, // 1 GiB and 1 KiB
        {"32", "4294967296", false}, // what the first records allowed
        {"0", "8192", false},
        {"1", "4096", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ops) + " passes, " + c.mem + " bytes");
        // The counter is read on both sides of the parse, so a derivation for an allowed cost
        // would fail the test as well.
        const quint64 derivedBefore = derivations();
        QString damage;
        const std::optional<Record> r = parseRecord(withCost(c.ops, c.mem), &damage);
        EXPECT_EQ(r.has_value(), c.allowed);
        EXPECT_EQ(derivations(), derivedBefore);
        // The message must name the cost as the cause and give the record's own number of passes,
        // such as "5 回" for the third case.
        if (!c.allowed) {
            EXPECT_TRUE(damage.contains(QStringLiteral("鍵導出のコスト"))) << damage.toStdString();
            EXPECT_TRUE(damage.contains(QString::fromLatin1(c.ops) + QStringLiteral(" 回")))
                << damage.toStdString();
        }
    }
    // Memory is shown in a binary unit that fits: 268435456 / 1048576 = 256 MiB, and below 8192 /
    // 1024 = 8 KiB.
    EXPECT_EQ(costText({3, 268435456}), QStringLiteral("Argon2id 3 回、256 MiB"));
    EXPECT_EQ(costText(minimumLimits()), QStringLiteral("Argon2id 1 回、8 KiB"));
    EXPECT_EQ(mostLimits(), (KdfLimits{4, quint64(1) << 30}));
}

TEST(VaultValue, AnyTextComesBackWholeAndIsStoredAsPrintableAscii)
{
    const Vault v = quickVault();
    // Texts that a careless conversion would alter: half-width kana that could be widened, an
    // accent followed by a combining one that could be normalized, a leading BOM that a decoder
    // could drop, and CR LF pairs.
    const QString texts[] = {
        QString(),
        QStringLiteral("ﾊﾟｽﾜｰﾄﾞ 半角"),
        QStringLiteral("café € 🔑 \u00e9\u0301"),
        QStringLiteral("\uFEFFstarts with a BOM"),
        QStringLiteral("line 1\r\nline 2\r\n"),
        QString(10000, QChar(u'界')),
    };
    for (const QString& t : texts) {
        for (Kind kind : {Kind::Title, Kind::Body}) {
            const QString sealed = v.seal(t, kind);
            for (QChar c : sealed)
                ASSERT_TRUE(c.isLetterOrNumber() || c == u'-' || c == u'_') << sealed.toStdString();
            // open gives an optional, so a failure differs even from the empty text, which must
            // come back as a value.
            EXPECT_EQ(v.open(sealed, kind), t);
        }
    }
}

TEST(VaultValue, EveryWriteTakesAFreshNonce)
{
    const Vault v = quickVault();
    const QString a = v.seal(QStringLiteral("same"), Kind::Title);
    // With a repeated nonce, equal texts under one key would seal to equal values and show in the
    // file that they match.
    EXPECT_NE(a, v.seal(QStringLiteral("same"), Kind::Title));
}

TEST(VaultValue, OpensOnlyAsItsKindInItsFileUnderItsKey)
{
    const Vault v = quickVault();
    const QString title = v.seal(QStringLiteral("銀行"), Kind::Title);
    EXPECT_FALSE(v.open(title, Kind::Body)) << "a title passed off as a body";

    // The same password, another file: other salt, other file id.
    const Vault other = quickVault();
    EXPECT_FALSE(other.open(title, Kind::Title));
    // The same key and salt, another file id only.
    Record moved = v.record();
    // The control for the next step: reopening the unchanged record derives the same key and reads
    // the value.
    const std::optional<Vault> sameKey = Vault::open(v.record(), Password);
    ASSERT_TRUE(sameKey);
    EXPECT_EQ(sameKey->open(title, Kind::Title), QStringLiteral("銀行"));
    // One bit of the file id changes while salt and cost stay, so the password still derives the
    // same key and the refusal comes from the file id alone.
    moved.fileId[0] = char(moved.fileId[0] ^ 1);
    EXPECT_FALSE(Vault::open(moved, Password)) << "the verifier is bound to the file id too";
}

TEST(VaultValue, ADamagedValueNeverOpens)
{
    const Vault v = quickVault();
    const QString sealed = v.seal(QStringLiteral("暗証 1234"), Kind::Body);
    // Every position, flipped to another base64 character.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QString bad = sealed;
        // A becomes B and anything else becomes A, so the character always changes yet stays in
        // the alphabet. Most such changes still decode, and must then be caught when the value is
        // authenticated.
        bad[i] = bad[i] == u'A' ? u'B' : u'A';
        ASSERT_FALSE(v.open(bad, Kind::Body)) << "position " << i;
    }
    // Cut, emptied, padded or non-ASCII input must give no value, just like a changed one.
    EXPECT_FALSE(v.open(sealed.left(sealed.size() - 1), Kind::Body));
    EXPECT_FALSE(v.open(sealed.left(20), Kind::Body));
    EXPECT_FALSE(v.open(QString(), Kind::Body));
    EXPECT_FALSE(v.open(sealed + u'=', Kind::Body));
    EXPECT_FALSE(v.open(QStringLiteral("日本語"), Kind::Body));
}

// The format's own decoder must accept exactly the ASCII texts libsodium's does and give the
// same bytes: every text of up to five characters over digits whose low bits differ and
// bytes outside the alphabet, then encodings of random bytes with one character changed.
// libsodium 1.0.18 reads every byte from 0x80 up as "_"; those are refused.
std::optional<QByteArray> sodiumDecoded(QByteArrayView ascii)
{
    for (char c : ascii)
        if (quint8(c) >= 0x80)
            return std::nullopt;
    // The extra byte leaves room for a partial last group and keeps the buffer from being empty:
    // five characters get 5 * 3 / 4 + 1 = 4 bytes.
    QByteArray out(ascii.size() * 3 / 4 + 1, Qt::Uninitialized);
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character outside the alphabet and still
    // reports success, so the text counts as decoded only if end reached its last character. The
    // null argument means no character is skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), ascii.data(),
            size_t(ascii.size()), nullptr, &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING)
            != 0
        || end != ascii.data() + ascii.size())
        return std::nullopt;
    out.truncate(qsizetype(len));
    return out;
}

TEST(VaultBase64, DecodesExactlyWhatLibsodiumDecodes)
{
    // Two characters carry 12 bits for one byte, so the last four must be zero: "AQ" ends in
    // 010000 and decodes to the byte 1, while "AB" ends in 000001 and is refused.
    const QByteArray units = QByteArrayLiteral("ABQg-_=+/ \x80") + QByteArray(1, '\0');
    QByteArray text;
    // Walks the texts depth first in one shared buffer: each step appends a character, recurses
    // and removes it again. With 12 units and up to five characters that makes 271,453 texts, the
    // empty one included.
    std::function<void(int)> every = [&](int left) {
        ASSERT_EQ(fromBase64(text), sodiumDecoded(text))
            << '"' << text.toPercentEncoding().toStdString() << '"';
        if (left == 0)
            return;
        for (char c : units) {
            text.append(c);
            every(left - 1);
            text.chop(1);
            // A failed ASSERT leaves only the innermost call, so each level checks for it;
            // otherwise the walk would go on and report mismatch after mismatch.
            if (HasFatalFailure())
                return;
        }
    };
    every(5);

    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 200; ++n) {
        // Lengths run from 0 to 69 and so cover whole groups and both kinds of partial last group.
        QByteArray bytes(n % 70, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random());
        QByteArray encoded(qsizetype(sodium_base64_encoded_len(
                               size_t(bytes.size()), sodium_base64_VARIANT_URLSAFE_NO_PADDING)),
            '\0');
        sodium_bin2base64(encoded.data(), size_t(encoded.size()),
            reinterpret_cast<const unsigned char*>(bytes.data()), size_t(bytes.size()),
            sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        encoded.chop(1); // the NUL
        ASSERT_EQ(fromBase64(encoded), std::optional<QByteArray>(bytes));
        // An empty text has no character to change, and the modulo below would divide by zero.
        if (encoded.isEmpty())
            continue;
        encoded[qsizetype(random() % size_t(encoded.size()))] =
            units[qsizetype(random() % size_t(units.size()))];
        // The changed text may be valid or not; what counts is that both decoders agree.
        ASSERT_EQ(fromBase64(encoded), sodiumDecoded(encoded)) << encoded.toStdString();
    }
}

// A text as long as the list's check at thousands of memos is decoded in pieces of 32,768
// characters: it must still give what libsodium gives for the whole, also with a character
// changed on either side of a piece's edge, at the end, or one too many.
TEST(VaultBase64, LongTextsDecodeAsLibsodiumDecodesThemWhole)
{
    // Has to equal the decoder's own piece size, or the positions below no longer fall on its
    // edges.
    constexpr qsizetype Piece = 32 * 1024;
    std::mt19937 random(11);
    for (const qsizetype chars : {4 * Piece, 4 * Piece + 2, 4 * Piece + 3, 7 * Piece + 6}) {
        // A whole group of four characters gives three bytes, and a rest of two or three gives one
        // or two. For 4 * Piece + 2 = 131,074 characters that is 32,768 * 3 + 1 = 98,305 bytes.
        const qsizetype byteCount = chars / 4 * 3 + (chars % 4 ? chars % 4 - 1 : 0);
        QByteArray bytes(byteCount, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random());
        QByteArray encoded(
            qsizetype(sodium_base64_encoded_len(size_t(byteCount), sodium_base64_VARIANT_URLSAFE_NO_PADDING)),
            '\0');
        sodium_bin2base64(encoded.data(), size_t(encoded.size()),
            reinterpret_cast<const unsigned char*>(bytes.data()), size_t(byteCount),
            sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        encoded.chop(1); // the NUL
        ASSERT_EQ(encoded.size(), chars);
        ASSERT_EQ(fromBase64(encoded), std::optional<QByteArray>(bytes)) << chars;
        // Piece - 1 and Piece are the last character of the first piece and the first of the
        // second. The last two positions also reach the unused low bits of a partial group, where
        // a valid digit can still make the text invalid.
        for (const qsizetype at : {qsizetype(0), Piece - 1, Piece, 2 * Piece + 5, chars - 2, chars - 1})
            for (const char c : {'=', '/', '\x80', 'A', 'B'}) {
                QByteArray changed = encoded;
                changed[at] = c;
                ASSERT_EQ(fromBase64(changed), sodiumDecoded(changed)) << chars << " at " << at << " " << c;
            }
        // One more character leaves a lone rest after 4 * Piece, which is refused, but completes
        // the last group after 4 * Piece + 3.
        EXPECT_EQ(fromBase64(encoded + 'A'), sodiumDecoded(encoded + 'A')) << chars;
        EXPECT_EQ(fromBase64(encoded + "AA"), sodiumDecoded(encoded + "AA")) << chars;
        // Padding at the edge would look like the end of a text to a decoder that treated each
        // piece on its own; within the whole text it must be refused.
        EXPECT_FALSE(fromBase64(encoded.left(Piece) + '=' + encoded.mid(Piece))) << chars;
    }
}

TEST(VaultKey, IsPasswordComparesTheDerivedKey)
{
    const Vault v = quickVault();
    EXPECT_TRUE(v.isPassword(Password));
    // A trailing space is part of the password and is not trimmed away.
    EXPECT_FALSE(v.isPassword(Password + u' '));
}

} // namespace
