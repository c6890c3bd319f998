#include "store/positiontext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace memokura::store {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

double readPositionNumber(const QString& text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (s[i] == u' ' || s[i] == u'\t'))
        ++i;

    // from_chars reads no '+' and knows no locale; the number is copied over as plain ASCII.
    std::string num;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';

    qsizetype intDigits = 0; // after leading zeros, for telling overflow from underflow
    qsizetype leadFracZeros = 0; // zeros right after "." while nothing else is seen
    bool seenNonZero = false;
    bool anyDigit = false;
    while (i < n && isDigit(s[i])) {
        seenNonZero = seenNonZero || s[i] != u'0';
        if (seenNonZero)
            ++intDigits;
        num += char(s[i++]);
        anyDigit = true;
    }
    if (i < n && s[i] == u'.') {
        num += '.';
        ++i;
        while (i < n && isDigit(s[i])) {
            if (!seenNonZero && s[i] == u'0')
                ++leadFracZeros;
            seenNonZero = seenNonZero || s[i] != u'0';
            num += char(s[i++]);
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0.0;

    long long exponent = 0;
    qsizetype e = i;
    if (e < n && (s[e] == u'e' || s[e] == u'E')) {
        ++e;
        bool expNegative = false;
        if (e < n && (s[e] == u'+' || s[e] == u'-'))
            expNegative = s[e++] == u'-';
        if (e < n && isDigit(s[e])) {
            std::string exp;
            while (e < n && isDigit(s[e])) {
                exponent = std::min<long long>(exponent * 10 + (s[e] - u'0'), 1'000'000'000);
                exp += char(s[e++]);
            }
            num += expNegative ? "e-" : "e";
            num += exp;
            if (expNegative)
                exponent = -exponent;
        }
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Such texts are never written; too large reads as infinity, which the restore clamps.
        const long long magnitude =
            seenNonZero ? exponent + (intDigits > 0 ? intDigits : -leadFracZeros) : -1;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

QString positionText(float value)
{
    if (!std::isfinite(value) || value == 0.0f)
        return QStringLiteral("0"); // also for -0: a "-" only before a negative value

    // The shortest single-precision text, unless reading it back as a double misses the
    // value; then the shortest double text, which always reads back exactly.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    double back = 0.0;
    std::from_chars(buf, end, back);
    if (back != double(value))
        end = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed).ptr;
    return QString::fromLatin1(buf, end - buf);
}

} // namespace memokura::store
