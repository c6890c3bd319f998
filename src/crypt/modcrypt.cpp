#include "crypt/modcrypt.h"

#include "buildconfig.h"
#include "platform/codepage.h"

#include <QDateTime>

#include <array>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace memokura {
namespace {

constexpr std::string_view kAlphabet = MEMOKURA_CIPHER_ALPHABET;
constexpr int kBlocks = int(kAlphabet.size()) / 16;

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
static_assert(alphabetCharsAllowed(),
              "MEMOKURA_CIPHER_ALPHABET: printable ASCII only, no space, quotes or tilde");
static_assert(alphabetCharsDistinct(), "MEMOKURA_CIPHER_ALPHABET holds a character twice");
static_assert(std::string_view(MEMOKURA_RECORD_KEY).size() > 0,
              "MEMOKURA_RECORD_KEY must not be empty");

// Alphabet character -> hex digit it stands for, -1 for every other character.
constexpr std::array<qint8, 128> kDigitOf = [] {
    std::array<qint8, 128> t{};
    t.fill(-1);
    for (size_t q = 0; q < kAlphabet.size(); ++q)
        t[size_t(kAlphabet[q])] = qint8(q % 16);
    return t;
}();

// A character with no code only comes from damaged input; it is enciphered as '?'.
constexpr quint16 kFallbackCode = 0x3F;

std::vector<quint16> codesOf(const QString& text)
{
    std::vector<quint16> codes(size_t(text.size()));
    codes.resize(size_t(cp932::codesOf(text, codes.data(), kFallbackCode)));
    return codes;
}

// The random source: wyrand, seeded from the seconds since midnight. A draw is a 16-bit
// r / 65536 in [0, 1); each 64-bit output holds the next four draws, one for each digit of a
// character. It lives for one call, since every call begins by reseeding it and nothing
// else draws from it.
class RandomSource {
public:
    explicit RandomSource(double seed) { std::memcpy(&m_state, &seed, sizeof m_state); }

    quint64 nextFourDraws()
    {
        m_state += 0xA0761D6478BD642Full;
        const unsigned __int128 t = (unsigned __int128)m_state * (m_state ^ 0xE7037ED1A0B428DBull);
        return quint64(t >> 64) ^ quint64(t);
    }

    // 16 * floor(blocks * r) for the draw in the given 16 bits of nextFourDraws(); equal to
    // floor(16 * blocks * r) with its low four bits cleared.
    static int blockStart(quint64 draws, int shift)
    {
        return int((((draws >> shift) & 0xFFFF) * (16 * kBlocks)) >> 16) & ~15;
    }

private:
    quint64 m_state;
};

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

} // namespace

const QString CipherAlphabet = QString::fromLatin1(kAlphabet.data(), qsizetype(kAlphabet.size()));
const QString RecordKey = QString::fromUtf8(MEMOKURA_RECORD_KEY);

QString EncryptText(const QString& text, const QString& key)
{
    RandomSource random(secondsSinceMidnight());
    if (text.isEmpty())
        return QString();

    const std::vector<quint16> codes = codesOf(text);
    const std::vector<quint16> keyCodes = codesOf(key);
    const size_t n = codes.size();
    const size_t k = keyCodes.size();
    Q_ASSERT_X(k > 0, "EncryptText", "empty key for a non-empty text");
    if (k == 0)
        return QString();

    char16_t alphabet[80];
    for (int q = 0; q < 80; ++q)
        alphabet[q] = char16_t(kAlphabet[size_t(q)]);

    QString cipher(qsizetype(4 * n), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(cipher.data());
    size_t p = (1 + n) % k; // key index of text character 1, counted from 0
    for (size_t i = 0; i < n; ++i) {
        const unsigned x = unsigned(codes[i] ^ keyCodes[p]);
        if (++p == k)
            p = 0;
        const quint64 draws = random.nextFourDraws();
        out[0] = alphabet[RandomSource::blockStart(draws, 0) + int(x >> 12)];
        out[1] = alphabet[RandomSource::blockStart(draws, 16) + int((x >> 8) & 0xF)];
        out[2] = alphabet[RandomSource::blockStart(draws, 32) + int((x >> 4) & 0xF)];
        out[3] = alphabet[RandomSource::blockStart(draws, 48) + int(x & 0xF)];
        out += 4;
    }
    return cipher;
}

QString DecryptText(const QString& cipher, const QString& key)
{
    std::vector<quint8> digits(size_t(cipher.size()));
    quint8* digit = digits.data();
    for (const QChar ch : cipher) {
        const char16_t u = ch.unicode();
        const int v = u < 128 ? kDigitOf[u] : -1;
        *digit = quint8(v);
        digit += v >= 0;
    }
    const qsizetype L = digit - digits.data();
    const qsizetype groups = quarterRoundedEven(L);
    if (groups == 0)
        return QString();

    const std::vector<quint16> keyCodes = codesOf(key);
    const qsizetype k = qsizetype(keyCodes.size());
    Q_ASSERT_X(k > 0, "DecryptText", "empty key for a non-empty cipher text");
    if (k == 0)
        return QString();

    // Position of the key character of group i: round(L / 4 + i) mod k. It never falls back,
    // so the remainder is carried along instead of divided out for every group.
    const qsizetype rest = L & 3;
    auto keyPosition = [&](qsizetype i) { return quarterRoundedEven(4 * (L / 4 + i) + rest); };
    qsizetype position = keyPosition(1);
    qsizetype p = position % k;

    std::vector<quint16> z(static_cast<size_t>(groups));
    const quint8* h = digits.data();
    const qsizetype full = L / 4;
    for (qsizetype i = 1; i <= groups; ++i) {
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
        // XOR of the 16-bit patterns equals the XOR of the sign-widened values, cut to 16 bits.
        z[size_t(i - 1)] = quint16(y ^ keyCodes[size_t(p)]);
        // Unless two digits are left over, the position steps by one from group to group.
        const qsizetype next = rest == 2 ? keyPosition(i + 1) : position + 1;
        p += next - position;
        position = next;
        while (p >= k)
            p -= k;
    }

    QString text(groups, Qt::Uninitialized);
    cp932::charsOf(z.data(), groups, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

} // namespace memokura
