/*
 * Checks how the window's saved place is read back from the settings file and fitted to a monitor.
 * The parameterized cases hand savedPosition a screen and a window size in twips and compare the
 * point it returns; the last test lets restorePosition move a real widget and compares pixels.
 * Neither function is given a path, so the TempIni has to be built before the call.
 */
#include <QWidget>

#include "guitest.h"
#include "platform/forms/forms.h"
#include "startup/position.h"
#include "startup/startup.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// In twips, 15 to a pixel: the same 285 x 35 pixels that the last test expects of its window.
const QSizeF Skin(4275, 525);
const QRectF Screen(0, 0, 19200, 12000); // 1280 x 800 pixels
// A primary monitor right of and below another one, as a desktop of two monitors has it.
const QRectF Right(28800, 1500, 19200, 12000);

struct PositionCase {
    const char* name;
    const char* location; // the [Location] lines, or null for no section
    QRectF screen;
    QSizeF window;
    double x, y; // twips
};

class SavedPositionTest : public ::testing::TestWithParam<PositionCase> { };

TEST_P(SavedPositionTest, ReadsTheNumbersAndKeepsTheWindowOnTheScreen)
{
    const PositionCase& c = GetParam();
    // A null location gives an empty file, which is a different case from a section that lacks one
    // of its keys.
    TempIni ini(c.location ? QByteArray("[Location]\r\n") + c.location : QByteArray());
    const QPointF at = savedPosition(c.screen, c.window);
    // The comparison tolerates only a few units in the last place of a double, so a limit worked
    // out in the wrong precision, off by 2 in 16777218, still fails.
    EXPECT_DOUBLE_EQ(at.x(), c.x);
    EXPECT_DOUBLE_EQ(at.y(), c.y);
}

// The far limit is the screen's far edge less the window: 19200 - 4275 = 14925. The near edge is
// applied first and the far limit last, so with a window wider than the screen -300 is raised to 0
// and then lowered to 3000 - 4275 = -1275. An empty or missing value sends both coordinates to the
// corner, while text that is no number counts as 0 and leaves the other coordinate alone.
INSTANTIATE_TEST_SUITE_P(Texts, SavedPositionTest,
    ::testing::Values(PositionCase{"NoSection", nullptr, Screen, Skin, 0, 0},
        PositionCase{"WholeNumbers", "Left=2970\r\nTop=990\r\n", Screen, Skin, 2970, 990},
        PositionCase{"NegativeLeftIsRaisedToZero", "Left=-300\r\nTop=200\r\n", Screen, Skin, 0, 200},
        PositionCase{"Exponent", "Left=1e3\r\nTop=2.5E2\r\n", Screen, Skin, 1000, 250},
        PositionCase{"TrailingGarbageIsIgnored", "Left=12abc\r\nTop=7.5.1\r\n", Screen, Skin, 12, 7.5},
        PositionCase{"NotANumberIsZero", "Left=abc\r\nTop=500\r\n", Screen, Skin, 0, 500},
        PositionCase{"LeadingPoint", "Left=.5\r\nTop=-.5\r\n", Screen, Skin, 0.5, 0},
        PositionCase{"EmptyLeftResetsBoth", "Left=\r\nTop=500\r\n", Screen, Skin, 0, 0},
        PositionCase{"MissingTopResetsBoth", "Left=2970\r\n", Screen, Skin, 0, 0},
        PositionCase{"SpacesAroundAreTrimmed", "Left= 45 \r\nTop=  60\r\n", Screen, Skin, 45, 60},
        PositionCase{"CommaIsNoDecimalPoint", "Left=12,5\r\nTop=1 000\r\n", Screen, Skin, 12, 1},
        PositionCase{"BeyondTheRightAndBottomEdges", "Left=99999\r\nTop=1e300\r\n", Screen, Skin,
            19200 - 4275, 12000 - 525},
        PositionCase{"FromAMonitorToTheRight", "Left=30000\r\nTop=600\r\n", Screen, Skin, 14925, 600},
        PositionCase{"SmallerScreenSinceLastRun", "Left=14925\r\nTop=11475\r\n", QRectF(0, 0, 12000, 9000),
            Skin, 12000 - 4275, 9000 - 525},
        PositionCase{"WindowWiderThanTheScreenEndsNegative", "Left=-300\r\nTop=-300\r\n",
            QRectF(0, 0, 3000, 400), Skin, 3000 - 4275, 400 - 525},
        PositionCase{"WindowWiderThanTheScreenFromTheRight", "Left=100\r\nTop=50\r\n",
            QRectF(0, 0, 3000, 12000), Skin, -1275, 50},
        // In single precision 16777219 is 16777220, less 2 gives 16777218; in double the
        // limit would be 16777217, which becomes 16777216 as a float.
        PositionCase{"LimitInSinglePrecision", "Left=2e7\r\nTop=0\r\n", QRectF(0, 0, 16777219, 12000),
            QSizeF(2, 525), 16777218, 0},
        PositionCase{"OffsetMonitorFirstRunAtItsCorner", nullptr, Right, Skin, 28800, 1500},
        PositionCase{
            "OffsetMonitorKeepsAPositionOnIt", "Left=30000\r\nTop=6000\r\n", Right, Skin, 30000, 6000},
        PositionCase{
            "OffsetMonitorPullsInFromTheOtherMonitor", "Left=2970\r\nTop=990\r\n", Right, Skin, 28800, 1500},
        PositionCase{"OffsetMonitorClampsAtItsFarEdges", "Left=99999\r\nTop=99999\r\n", Right, Skin,
            28800 + 19200 - 4275, 1500 + 12000 - 525}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestorePositionTest, MovesTheWindowOnThePrimaryScreenInPixels)
{
    struct Case {
        const char* location;
        QPoint expected;
    };
    const int w = forms::screenWidth() / forms::TwipsPerPixel;
    const int h = forms::screenHeight() / forms::TwipsPerPixel;
    // On a screen no wider than the window the right limit would be zero or less, and the expected
    // points below would not hold.
    ASSERT_GT(w, 285);
    // 2970 / 15 = 198 and 990 / 15 = 66. The last case shows rounding to the nearest pixel: 7.4 /
    // 15 is 0.49 and gives 0, 7.6 / 15 is 0.51 and gives 1.
    const Case cases[] = {
        {"Left=2970\r\nTop=990\r\n", QPoint(198, 66)},
        {"Left=1e9\r\nTop=1e9\r\n", QPoint(w - 285, h - 35)},
        {"Left=7.4\r\nTop=7.6\r\n", QPoint(0, 1)},
    };
    for (const Case& c : cases) {
        TempIni ini(QByteArray("[Location]\r\n") + c.location);
        // A new window for each case, so that no position is left over from the one before.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(forms::pixels(4275), forms::pixels(525));
        restorePosition(&window);
        EXPECT_EQ(window.pos(), c.expected) << c.location;
        EXPECT_EQ(window.size(), QSize(285, 35));
    }
}

} // namespace
