// The real program at a scale factor of 2: every window twice its size in device pixels, the
// main window cut to the skin's rectangles doubled, the title list over the drawn box.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "skinoutline.h"
#include "x11app.h"

#include <X11/extensions/shape.h>

using namespace memokura;
using namespace memokura::crypt;
using namespace x11app;

namespace {

using Rect = OutlineRect;

std::vector<Rect> boundingShape(const QString& id)
{
    std::vector<Rect> out;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return out;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, Window(id.toULong()), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i)
        out.emplace_back(rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height);
    if (rects)
        XFree(rects);
    XCloseDisplay(dpy);
    return out;
}

TEST(HighDpiTest, AtScaleTwoEveryWindowAndTheSkinShapeAreDoubled)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
    Folder folder;
    const QString pw = QStringLiteral("pw");
    folder.writeIni(
        memofile::fileOf({{QStringLiteral("メモ"), QString()}}, pw) + memofile::locationOf(3000, 3000));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    Program app(folder, env);

    // Client areas: 5955 x 255 twips for the prompt, 285 x 35 pixels for the main window,
    // 5250 x 3855 twips for the editor, at 15 twips a pixel, all twice over.
    auto prompt = app.waitForWindow(Program::isPrompt);
    ASSERT_TRUE(prompt) << "no password prompt";
    EXPECT_EQ(prompt->rect.size(), QSize(2 * 397, 2 * 17));

    std::optional<XWindow> main = app.logIn(pw);
    ASSERT_TRUE(main) << "no main window";
    EXPECT_EQ(main->rect.size(), QSize(570, 70));
    EXPECT_EQ(main->rect.topLeft(), QPoint(2 * 200, 2 * 200))
        << "a place in twips doubles in device pixels too";

    std::set<Rect> doubled;
    for (const auto& [l, t, r, b] : SkinOutline)
        doubled.insert({2 * l, 2 * t, 2 * r, 2 * b});
    const std::vector<Rect> shape = boundingShape(main->id);
    EXPECT_EQ(shape.size(), 16u);
    EXPECT_EQ(std::set<Rect>(shape.begin(), shape.end()), doubled);

    // The list lies over the drawn box: its button at the box's right end opens the entries
    // under the box's left edge.
    click(main->rect.topLeft() + QPoint(2 * 272, 2 * 17));
    auto entries =
        app.waitForWindow([&](const XWindow& w) { return w.id != main->id && !Program::isPrompt(w); });
    ASSERT_TRUE(entries) << "the list did not open";
    EXPECT_NEAR(entries->rect.left(), main->rect.left() + 2 * 41, 4);
    EXPECT_GE(entries->rect.top(), main->rect.top() + 2 * 8);
    EXPECT_LE(entries->rect.top(), main->rect.top() + 2 * 31);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(app.waitUntilGone(entries->id));

    Program::focus(*main);
    key(QStringLiteral("Insert"));
    auto editor = app.waitForWindow(hasRole("frmEdit"));
    ASSERT_TRUE(editor) << "Insert did not open the editor";
    EXPECT_EQ(editor->rect.size(), QSize(2 * 350, 2 * 257));
}

} // namespace
