/*
 * Checks that the main window's place carries over between runs of the real program through the
 * settings file. Each test logs in, ends the program from its popup and only then reads the file.
 * Places are stored there in twips, 15 to a pixel, while the X server reports pixels.
 */
#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "x11app.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace x11app;

namespace {

// Invalid unless xdotool prints exactly two words, which the caller must check before computing
// with the width.
QSize screenSize()
{
    const QStringList wh = xdotool({QStringLiteral("getdisplaygeometry")}).split(' ');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// "終了", the last entry of the popup on the safe.
bool exitByPopup(Program& program, QRect main)
{
    moveTo(main.topLeft() + QPoint(20, 16));
    xdotool({"click", "3"});
    // The main window is only 35 pixels high, so the height bound keeps it from passing for the
    // popup.
    if (!program.waitForWindow([](const XWindow& w) { return w.rect.width() > 40 && w.rect.height() > 100; }))
        return false;
    // With no entry selected yet, Up wraps round to the last one.
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    return program.waitForExit() && program.exitCode() == 0;
}

class PositionAcrossRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        writeIni({});
    }
    // An empty location leaves just the password record, so the program starts with no saved
    // place.
    void writeIni(const QByteArray& location)
    {
        folder.writeIni(memofile::recordOf(QStringLiteral("pw")) + location);
    }

    Folder folder;
};

TEST_F(PositionAcrossRunsTest, WindowComesBackWhereItWasLeft)
{
    QPoint left;
    {
        Program first(folder);
        auto main = first.logIn(QStringLiteral("pw"));
        ASSERT_TRUE(main);
        EXPECT_EQ(describe(main->id).rect.topLeft(), QPoint(0, 0)) << "no saved position yet";

        // Moved by the window manager, as any move of the window ends.
        xdotool({"windowmove", "--sync", main->id, "300", "200"});
        ASSERT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == QPoint(300, 200); }));
        left = describe(main->id).rect.topLeft();
        ASSERT_TRUE(exitByPopup(first, describe(main->id).rect));
    }
    // A window left at 300, 200 is stored as Left=4500 and Top=3000.
    EXPECT_TRUE(folder.ini().contains("[Location]\r\nLeft=" + QByteArray::number(left.x() * 15)
        + "\r\nTop=" + QByteArray::number(left.y() * 15) + "\r\n"))
        << folder.ini().toStdString();

    Program second(folder);
    auto main = second.logIn(QStringLiteral("pw"));
    ASSERT_TRUE(main);
    EXPECT_EQ(describe(main->id).rect.topLeft(), left);
}

TEST_F(PositionAcrossRunsTest, PositionBeyondTheScreenIsClampedToIt)
{
    // In pixels this is 6666, -20: too far right and above the top edge.
    writeIni(memofile::locationOf(99999, -300));
    const QSize screen = screenSize();
    ASSERT_TRUE(screen.isValid());
    Program program(folder);
    auto main = program.logIn(QStringLiteral("pw"));
    ASSERT_TRUE(main);
    // The window is 285 pixels wide, so on a screen 1280 wide its left edge stops at 995, stored
    // as 14925.
    EXPECT_EQ(describe(main->id).rect.topLeft(), QPoint(screen.width() - 285, 0));
    ASSERT_TRUE(exitByPopup(program, describe(main->id).rect));
    EXPECT_TRUE(
        folder.ini().contains("Left=" + QByteArray::number((screen.width() - 285) * 15) + "\r\nTop=0\r\n"))
        << folder.ini().toStdString();
}

} // namespace
