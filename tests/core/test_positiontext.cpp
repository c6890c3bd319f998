/*
 * Checks the two directions between a window position and its text in the settings:
 * readPositionNumber turns text into a double, and positionText turns a float into text. Reading
 * is tolerant: it takes the number at the start and gives 0 when there is none. Writing is strict:
 * plain decimal digits, with no exponent and no influence from the locale. The last two tests join
 * both and require that a written float reads back as exactly the same value.
 */
#include "store/positiontext.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

using namespace memokura;
using namespace memokura::store;

namespace {

TEST(positionText, ReadPositionNumberTakesTheLongestLeadingNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QString text;
        double value;
    };
    // An exponent without digits is dropped, so "1e+x" reads as 1. Overflow is judged on the whole
    // number: "0.001e310" is 1e307 and finite, although 1e310 alone would not fit a double. The
    // last exponent is too large even for 64 bits and must give infinity, not wrap around.
    const std::vector<Case> cases = {
        {u"-300"_qs, -300},
        {u"2970"_qs, 2970},
        {u"+7"_qs, 7},
        {u"1e3"_qs, 1000},
        {u"2.5E-1"_qs, 0.25},
        {u"1e+2"_qs, 100},
        {u"12abc"_qs, 12},
        {u"abc"_qs, 0},
        {u".5"_qs, 0.5},
        {u"-.5"_qs, -0.5},
        {u"5."_qs, 5},
        {u""_qs, 0},
        {u" 45 "_qs, 45},
        {u"\t-15"_qs, -15},
        {u"1.2.3"_qs, 1.2},
        {u"1e"_qs, 1},
        {u"1e-"_qs, 1},
        {u"1e+x"_qs, 1},
        {u"-"_qs, 0},
        {u"+"_qs, 0},
        {u"."_qs, 0},
        {u"-.e5"_qs, 0},
        {u"e5"_qs, 0},
        {u"1,5"_qs, 1},
        {u"0x10"_qs, 0},
        {u"--1"_qs, 0},
        {u"1 2"_qs, 1},
        {u"００１"_qs, 0},
        {u"007.50"_qs, 7.5},
        {u"1e400"_qs, inf},
        {u"-1e400"_qs, -inf},
        {u"1e-400"_qs, 0},
        {u"0.001e310"_qs, 1e307},
        {u"1e99999999999999999999"_qs, inf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readPositionNumber(c.text), c.value) << c.text.toStdString();
}

TEST(positionText, PositionTextIsPlainShortDecimal)
{
    struct Case {
        float value;
        QString text;
    };
    // Negative zero loses its sign, and 1234567 and 16777216 must keep all their digits where a
    // six-digit format would turn to an exponent.
    const std::vector<Case> cases = {
        {2970, u"2970"_qs},
        {990, u"990"_qs},
        {-15, u"-15"_qs},
        {7.5f, u"7.5"_qs},
        {0, u"0"_qs},
        {-0.0f, u"0"_qs},
        {0.015625f, u"0.015625"_qs},
        {1234567, u"1234567"_qs},
        {16777216, u"16777216"_qs},
        {-300000, u"-300000"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionText(c.value), c.text) << c.value;
}

TEST(positionText, TextIgnoresTheDefaultLocale)
{
    // The default locale belongs to the whole process, so it is put back at the end. EXPECT,
    // unlike ASSERT, goes on after a failure, so the restoring line is still reached.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(positionText(1234.5f), u"1234.5"_qs);
    EXPECT_EQ(readPositionNumber(u"1234.5"_qs), 1234.5);
    QLocale::setDefault(before);
}

TEST(positionText, EverySixtyFourthOfATwipOnScreenReadsBackExactly)
{
    // Positions up to 200000 twips either way; stride 31 walks through every fraction of 1/64.
    for (qint64 k = -64ll * 200000; k <= 64ll * 200000; k += 31) {
        // The conversion is exact: k stays within 12,800,000, below 2^24 = 16,777,216, so a float
        // holds every k / 64 without rounding.
        const float x = float(double(k) / 64.0);
        const QString text = positionText(x);
        ASSERT_EQ(readPositionNumber(text), double(x)) << text.toStdString();
        ASSERT_FALSE(text.contains(u'e') || text.contains(u',') || text.contains(u'+')) << text.toStdString();
    }
}

// The result is compared with the float widened to double, so digits that merely round to the same
// float are not enough: "0.1" would fail for 0.1f.
TEST(positionText, FloatsNeedingMoreThanShortestDigitsStillReadBackExactly)
{
    // 12345.015625 is exactly a float, but its shortest float text "12345.016" is not it.
    for (float x : {12345.015625f, -98765.984375f, 0.1f, std::numeric_limits<float>::max(),
             std::numeric_limits<float>::denorm_min()})
        EXPECT_EQ(readPositionNumber(positionText(x)), double(x)) << x;
}

} // namespace
