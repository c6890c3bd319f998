// The reading of a saved window position over arbitrary text. Checks it against the C
// library's strtod on the same text wherever the two grammars agree, and that every finite
// single-precision position written by positionText reads back exactly.
#include "store/positiontext.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace memokura;
using namespace memokura::store;

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& text)
{
    fprintf(stderr, "positiontext: %s: \"%s\"\n", what, text.constData());
    abort();
}

// strtod also reads hexadecimal, "inf", "nan" and more kinds of leading blank; those texts
// are left out of the comparison.
bool strtodGrammarDiffers(const QByteArray& t)
{
    qsizetype i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    if (i < t.size() && strchr("\n\v\f\r", t[i]) && t[i] != '\0')
        return true;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const QByteArray rest = t.mid(i, 2).toLower();
    return rest.startsWith("0x") || rest.startsWith("in") || rest.startsWith("na");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromLatin1(bytes);
    const double value = readPositionNumber(text);
    if (std::isnan(value))
        fail("read as NaN", bytes);

    const QByteArray cstr = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    if (cstr.size() == bytes.size() && !strtodGrammarDiffers(cstr)) {
        const double ref = strtod(cstr.constData(), nullptr);
        // strtod keeps subnormal results, which the reader takes as zero.
        const bool subnormal = ref != 0 && std::fabs(ref) < DBL_MIN;
        if (value != ref && !(subnormal && value == 0))
            fail("differs from strtod", bytes);
    }

    if (size >= 4) {
        float f;
        memcpy(&f, data, 4);
        if (std::isfinite(f)) {
            const QString written = positionText(f);
            if (readPositionNumber(written) != double(f == 0 ? 0.0f : f))
                fail("a written position does not read back", written.toLatin1());
        }
    }
    return 0;
}
