#include "crypt/modcrypt.h"

#include "buildconfig.h"
#include "crypt/cipherkernels.h"
#include "platform/core/codepage.h"

#include <QDateTime>

#include <array>
#include <chrono>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace memokura::crypt {

struct PreparedKeyAccess {
    static kernels::KeyRing ring(const PreparedKey& key) { return {key.m_ring.data(), key.m_size}; }
};

namespace {

constexpr std::string_view kAlphabet = kernels::Alphabet;

consteval bool alphabetCharsAllowed()
{
    for (char c : kAlphabet) {
        // Spaces and quotes would not survive the settings file; "~" could form the deleted mark.
        if (c < 33 || c > 126 || c == '"' || c == '\'' || c == '~')
            return false;
    }
    return true;
}

consteval bool alphabetCharsDistinct()
{
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        for (size_t j = i + 1; j < kAlphabet.size(); ++j)
            if (kAlphabet[i] == kAlphabet[j])
                return false;
    return true;
}

static_assert(kAlphabet.size() == 80, "MEMOKURA_CIPHER_ALPHABET must have 80 characters");
static_assert(
    alphabetCharsAllowed(), "MEMOKURA_CIPHER_ALPHABET: printable ASCII only, no space, quotes or tilde");
static_assert(alphabetCharsDistinct(), "MEMOKURA_CIPHER_ALPHABET holds a character twice");
static_assert(std::string_view(MEMOKURA_RECORD_KEY).size() > 0, "MEMOKURA_RECORD_KEY must not be empty");

// A character with no code only comes from damaged input; it is enciphered as '?'.
constexpr quint16 kFallbackCode = 0x3F;

std::vector<quint16> codesOf(const QString& text)
{
    std::vector<quint16> codes(size_t(text.size()));
    codes.resize(size_t(platform::cp932::codesOf(text, codes.data(), kFallbackCode)));
    return codes;
}

double secondsSinceMidnight()
{
    using namespace std::chrono;
    constexpr qint64 second = 1'000'000'000;
    constexpr qint64 day = 86'400 * second;
    constexpr qint64 quarterHour = 900 * second;
    const qint64 utc = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Asking for the local offset costs microseconds; zones only change it on quarter hours.
    thread_local qint64 cachedQuarter = -1;
    thread_local qint64 offset = 0;
    if (utc / quarterHour != cachedQuarter) {
        cachedQuarter = utc / quarterHour;
        offset = qint64(QDateTime::currentDateTime().offsetFromUtc()) * second;
    }
    const qint64 local = utc + offset;
    return double(((local % day) + day) % day) / 1e9;
}

// round(q / 4), an exact half going to the even neighbour.
qsizetype quarterRoundedEven(qsizetype q)
{
    const qsizetype whole = q >> 2;
    const qsizetype rest = q & 3;
    if (rest < 2)
        return whole;
    if (rest > 2)
        return whole + 1;
    return (whole % 2 == 0) ? whole : whole + 1;
}

// The key's codes as the kernels read them: the first ones repeated after the last.
std::vector<quint16> ringOf(const QString& key)
{
    std::vector<quint16> ring = codesOf(key);
    const size_t size = ring.size();
    for (size_t j = 0; size > 0 && j < kernels::RingTail; ++j) {
        const quint16 again = ring[j % size];
        ring.push_back(again);
    }
    return ring;
}

kernels::KeyRing kernelRing(const PreparedKey& key) { return PreparedKeyAccess::ring(key); }

// groupCodes for the usual cipher text, alphabet characters only and a multiple of four of
// them, read straight from the text: then the groups are the text's quads and the key
// position steps by one from ((size / 4 + 1) mod k). Empty for any other text.
std::vector<quint16> cleanGroupCodes(const QString& cipher, const QString& key)
{
    const PreparedKey prepared(key);
    const kernels::KeyRing k = kernelRing(prepared);
    if (k.size == 0)
        return {};
    const size_t groups = size_t(cipher.size() / 4);
    std::vector<quint16> z(groups);
    if (!kernels::decipherGroups(reinterpret_cast<const char16_t*>(cipher.constData()), groups, k,
            (groups + 1) % k.size, z.data()))
        return {};
    return z;
}

// The same over a cipher text as stored, into a buffer kept per thread (a password change
// reads thousands of texts on each of its threads); null for any other text.
std::vector<quint16>* asciiGroupCodes(const char* cipher, qsizetype size, kernels::KeyRing k)
{
    if (size % 4 != 0 || k.size == 0)
        return nullptr;
    const size_t groups = size_t(size) / 4;
    thread_local std::vector<quint16> codes;
    codes.resize(groups);
    if (!kernels::decipherGroups(cipher, groups, k, (groups + 1) % k.size, codes.data()))
        return nullptr;
    return &codes;
}

// The codes of a cipher text under key, one per group, as DecryptText reads them: stage 1
// drops every character outside the alphabet, then each group of digits is read and XORed
// with its key character. Empty when there is no group or no key.
std::vector<quint16> groupCodes(const QString& cipher, const QString& key)
{
    const qsizetype size = cipher.size();
    if (size > 0 && size % 4 == 0) {
        std::vector<quint16> z = cleanGroupCodes(cipher, key);
        if (!z.empty())
            return z;
    }
    std::vector<quint8> digits(size_t(size) + 1);
    quint8* digit = digits.data();
    const char16_t* in = reinterpret_cast<const char16_t*>(cipher.constData());
    for (qsizetype j = 0; j < size; ++j) {
        const char16_t u = in[j];
        const int v = u < 256 && kernels::DigitOf[u] < 16 ? kernels::DigitOf[u] : -1;
        *digit = quint8(v);
        digit += v >= 0;
    }
    const qsizetype L = digit - digits.data();
    const qsizetype groups = quarterRoundedEven(L);
    if (groups == 0)
        return {};

    const std::vector<quint16> keyCodes = codesOf(key);
    const qsizetype k = qsizetype(keyCodes.size());
    Q_ASSERT_X(k > 0, "DecryptText", "empty key for a non-empty cipher text");
    if (k == 0)
        return {};

    std::vector<quint16> z(static_cast<size_t>(groups));
    const quint8* h = digits.data();
    const quint16* keyCode = keyCodes.data();
    const qsizetype full = L / 4;
    const qsizetype rest = L & 3;
    // Position of the key character of group i: round(L / 4 + i) mod k. Unless two digits
    // are left over it steps by one from group to group, so the remainder is carried along.
    auto keyPosition = [&](qsizetype i) { return quarterRoundedEven(4 * (L / 4 + i) + rest); };
    qsizetype p = keyPosition(1) % k;
    qsizetype i = 1;
    if (rest != 2) {
        for (; i <= full; ++i) {
            const unsigned y = unsigned(h[0]) << 12 | unsigned(h[1]) << 8 | unsigned(h[2]) << 4 | h[3];
            h += 4;
            // XOR of the 16-bit patterns equals the XOR of the sign-widened values, cut to 16 bits.
            z[size_t(i - 1)] = quint16(y ^ keyCode[p]);
            if (++p == k)
                p = 0;
        }
    }
    qsizetype position = keyPosition(i);
    for (; i <= groups; ++i) {
        unsigned y;
        if (i <= full) {
            y = unsigned(h[0]) << 12 | unsigned(h[1]) << 8 | unsigned(h[2]) << 4 | h[3];
            h += 4;
        } else {
            // The short last group is read as its plain value, at most 0xFFF.
            y = 0;
            for (qsizetype j = 4 * full; j < L; ++j)
                y = (y << 4) | digits[size_t(j)];
        }
        z[size_t(i - 1)] = quint16(y ^ keyCode[position % k]);
        position = keyPosition(i + 1);
    }
    return z;
}

// Stage 1 and 2 of EncryptText over the codes of a text, into cipher of 4 * codes.size().
void encipherCodes(
    const std::vector<quint16>& codes, kernels::KeyRing key, kernels::RandomSource& random, QString& cipher)
{
    kernels::encipher(kernels::bestLevel(), codes.data(), codes.size(), key, (1 + codes.size()) % key.size,
        random, reinterpret_cast<char16_t*>(cipher.data()));
}

// The code a code comes back as once its character is looked up and encoded again: itself
// for most, the code page's preferred code where several codes share a character, and the
// fallback for a code that stands for no character (decrypted as U+FFFD).
const quint16* recodeTable()
{
    static const std::unique_ptr<quint16[]> table = [] {
        std::unique_ptr<quint16[]> t(new quint16[0x10000]);
        for (quint32 code = 0; code < 0x10000; ++code) {
            const int again = platform::cp932::codeOf(platform::cp932::charOf(quint16(code)));
            t[code] = again < 0 ? kFallbackCode : quint16(again);
        }
        return t;
    }();
    return table.get();
}

// The second half of a re-key: the codes a decryption gave, as the characters they decrypt
// to would be enciphered under newKey, into out (a QString or the QByteArray of its bytes).
template <class Text>
void reencipher(std::vector<quint16>& codes, kernels::KeyRing k, kernels::RandomSource& random, Text& out)
{
    Q_ASSERT_X(k.size > 0, "rekeyText", "empty new key for a non-empty text");
    if (k.size == 0)
        return;
    // Decrypting yields one character per code; encrypting it again sees its code page code.
    const quint16* recode = recodeTable();
    for (quint16& c : codes)
        c = recode[c];
    out.resize(qsizetype(4 * codes.size()));
    using Unit = std::conditional_t<std::is_same_v<Text, QString>, char16_t, char>;
    kernels::encipher(kernels::bestLevel(), codes.data(), codes.size(), k, (1 + codes.size()) % k.size,
        random, reinterpret_cast<Unit*>(out.data()));
}

template <class Text>
void reencipher(std::vector<quint16>& codes, const QString& newKey, kernels::RandomSource& random, Text& out)
{
    reencipher(codes, kernelRing(PreparedKey(newKey)), random, out);
}

} // namespace

const QString CipherAlphabet = QString::fromLatin1(kAlphabet.data(), qsizetype(kAlphabet.size()));
const QString RecordKey = QString::fromUtf8(MEMOKURA_RECORD_KEY);

QString EncryptText(const QString& text, const QString& key)
{
    kernels::RandomSource random(secondsSinceMidnight());
    if (text.isEmpty())
        return QString();

    const std::vector<quint16> codes = codesOf(text);
    const PreparedKey prepared(key);
    const kernels::KeyRing k = kernelRing(prepared);
    Q_ASSERT_X(k.size > 0, "EncryptText", "empty key for a non-empty text");
    if (k.size == 0)
        return QString();

    QString cipher(qsizetype(4 * codes.size()), Qt::Uninitialized);
    encipherCodes(codes, k, random, cipher);
    return cipher;
}

QString DecryptText(const QString& cipher, const QString& key)
{
    const std::vector<quint16> z = groupCodes(cipher, key);
    if (z.empty())
        return QString();
    QString text(qsizetype(z.size()), Qt::Uninitialized);
    platform::cp932::charsOf(z.data(), qsizetype(z.size()), reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QString rekeyText(const QString& cipher, const QString& oldKey, const QString& newKey)
{
    kernels::RandomSource random(secondsSinceMidnight());
    std::vector<quint16> codes = groupCodes(cipher, oldKey);
    QString result;
    if (!codes.empty())
        reencipher(codes, newKey, random, result);
    return result;
}

QByteArray rekeyAscii(QByteArrayView cipher, const QString& oldKey, const QString& newKey)
{
    if (cipher.isEmpty())
        return QByteArray();
    kernels::RandomSource random(secondsSinceMidnight());
    std::vector<quint16>* codes =
        asciiGroupCodes(cipher.data(), cipher.size(), kernelRing(PreparedKey(oldKey)));
    if (!codes)
        return rekeyText(QString::fromLatin1(cipher), oldKey, newKey).toLatin1();
    QByteArray result;
    reencipher(*codes, newKey, random, result);
    return result;
}

PreparedKey::PreparedKey(const QString& key)
    : m_ring(ringOf(key)), m_size(m_ring.empty() ? 0 : m_ring.size() - kernels::RingTail)
{
}

bool decryptAsciiInto(QByteArrayView cipher, const PreparedKey& key, QString& text)
{
    if (text.size() != cipher.size() / 4)
        return false;
    const std::vector<quint16>* codes = asciiGroupCodes(cipher.data(), cipher.size(), kernelRing(key));
    if (!codes)
        return false;
    platform::cp932::charsOf(codes->data(), text.size(), reinterpret_cast<char16_t*>(text.data()));
    return true;
}

bool rekeyAsciiInPlace(char* cipher, qsizetype size, const PreparedKey& oldKey, const PreparedKey& newKey)
{
    if (size == 0)
        return true;
    if (newKey.isEmpty())
        return false;
    kernels::RandomSource random(secondsSinceMidnight());
    std::vector<quint16>* codes = asciiGroupCodes(cipher, size, kernelRing(oldKey));
    if (!codes)
        return false;
    // Every code is read before the first byte is written.
    struct Span {
        char* bytes;
        void resize(qsizetype) { }
        char* data() { return bytes; }
    } out{cipher};
    reencipher(*codes, kernelRing(newKey), random, out);
    return true;
}

bool rekeyAsciiInPlace(char* cipher, qsizetype size, const QString& oldKey, const QString& newKey)
{
    return rekeyAsciiInPlace(cipher, size, PreparedKey(oldKey), PreparedKey(newKey));
}

} // namespace memokura::crypt
