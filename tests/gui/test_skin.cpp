/*
 * Checks how a skin's region record becomes the mask of a window, how the window takes the
 * picture's size and image, and how the list looks inside that shape. The fixture fills the global
 * RgnData before a test and empties it afterwards, so a test may spoil a record without touching
 * the next one. Expected values come from three sides that must agree: the record, the SkinOutline
 * table and the pixels of the bitmap, where red means outside. Failures show up in boxes and ends,
 * which count the messages and program ends while the test runs on.
 */
#include <QImage>
#include <QLabel>

#include <cstring>
#include <functional>
#include <vector>

#include <QComboBox>

#include "guitest.h"
#include "mainwin/frmmain.h"
#include "mainwin/modsub.h"
#include "mainwin/skin.h"
#include "mainwin/skinregion.h"
#include "skinoutline.h"

using namespace memokura;

// Stands in the global namespace because Q_INIT_RESOURCE declares a function of its own; inside a
// namespace that declaration would name a different function and fail to link.
static void registerResources() { Q_INIT_RESOURCE(resources); }

namespace {

// Right and bottom are one past the last pixel: the bound {5, 2, 282, 31} covers columns 5 to 281
// and rows 2 to 30.
bool sameRect(const RgnRect& a, const RgnRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The rectangles of a QRegion never overlap, so their plain sum is the number of pixels covered.
// An empty region gives 0.
long long area(const QRegion& region)
{
    long long n = 0;
    for (const QRect& r : region)
        n += static_cast<long long>(r.width()) * r.height();
    return n;
}

QImage skinPicture()
{
    // Must come before the image is opened: without the registration the ":/" path may not be
    // found and the image would be null.
    registerResources();
    return QImage(QStringLiteral(":/skin.bmp"));
}

} // namespace

class SkinTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Emptied first, so that whatever stays zero in a test was left zero by SetRgnData and not
        // by luck.
        RgnData = {};
        SetRgnData();
    }
    void TearDown() override
    {
        // The holder form outlives a single call, and the picture test expects to start with none
        // loaded.
        unloadRgnPictureForm();
        RgnData = {};
        GuiTest::TearDown();
    }
};

TEST_F(SkinTest, RecordZeroHoldsTheSkinOutlineAndRecordOneStaysZero)
{
    const RgnRecord& r = RgnData[0];
    EXPECT_EQ(r.dwSize, 32u);
    EXPECT_EQ(r.iType, 1u);
    EXPECT_EQ(r.nCount, 16u);
    // 16 rectangles of 16 bytes each; the header's 32 bytes are not counted.
    EXPECT_EQ(r.nRgnSize, 256u);
    EXPECT_TRUE(sameRect(r.rcBound, {5, 2, 282, 31}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(OutlineRect(r.Buffer[i].left, r.Buffer[i].top, r.Buffer[i].right, r.Buffer[i].bottom),
            SkinOutline[size_t(i)])
            << "rectangle " << i + 1;
    // The buffer has room for 17 rectangles and the outline uses 16, so the last one stays zero.
    EXPECT_TRUE(sameRect(r.Buffer[16], {}));

    // The record keeps the 32-bit layout a region record has: header then buffer.
    EXPECT_EQ(sizeof(RgnRecord), 32u + 17u * 16u);
    const RgnRecord zero{};
    EXPECT_EQ(std::memcmp(&RgnData[1], &zero, sizeof zero), 0);
}

TEST_F(SkinTest, RegionOfRecordZeroIsExactlyTheNonRedPixelsOfThePicture)
{
    // The byte size passed is the header plus the used rectangles, 288, not the 304 of the whole
    // record.
    const auto region = createRegion(RgnData[0], 32 + 256);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(area(*region), 5312);
    EXPECT_EQ(region->boundingRect(), QRect(QPoint(5, 2), QPoint(281, 30)));
    // QRegion::contains is true for a rectangle that merely overlaps the region, so exactness
    // rests on the pixel loop below.
    for (const auto& [l, t, r, b] : SkinOutline)
        EXPECT_TRUE(region->contains(QRect(l, t, r - l, b - t)));

    const QImage picture = skinPicture();
    ASSERT_EQ(picture.size(), QSize(285, 35));
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    int nonRed = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // pixel() looks the index up in the colour table, so the comparison is between colours
            // even in an indexed image.
            const bool red = picture.pixel(x, y) == qRgb(255, 0, 0);
            nonRed += red ? 0 : 1;
            EXPECT_EQ(region->contains(QPoint(x, y)), !red) << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(nonRed, 5312);
}

struct RefusedCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::function<void(RgnRecord&)> spoil;
    const char* message;
};

class RefusedRecordTest : public SkinTest, public ::testing::WithParamInterface<RefusedCase> { };

TEST_P(RefusedRecordTest, ShowsItsMessageAndEndsTheProgram)
{
    const RefusedCase& c = GetParam();
    // Changes the global record that SetRgnShape reads by index; the fixture has just filled it,
    // so the spoiled part is the sole difference from a good record.
    c.spoil(RgnData[0]);
    QWidget window;

    EXPECT_FALSE(SetRgnShape(0, &window));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(boxes[0].buttons, forms::Buttons::Ok);
    EXPECT_EQ(boxes[0].icon, forms::Icon::None);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(window.mask().isEmpty());
}

// Reading is expected where the record itself is refused, Surgery where the record passes but no
// shape can be given to the window.
const char* const Reading = "It failed in reading of region data.";
const char* const Surgery = "It failed in plastic surgery of a window.";

// A case that changes the count also changes the used size to match, so that the size rule is not
// what refuses it. The size rule has its own case: 240 bytes are 15 rectangles while the count
// still says 16.
INSTANTIATE_TEST_SUITE_P(Skin, RefusedRecordTest,
    ::testing::Values(RefusedCase{"EmptyRecord", [](RgnRecord& r) { r = {}; }, Reading},
        RefusedCase{"HeaderSizeNot32", [](RgnRecord& r) { r.dwSize = 40; }, Reading},
        RefusedCase{"TypeNotRectangles", [](RgnRecord& r) { r.iType = 2; }, Reading},
        RefusedCase{"MoreRectanglesThanTheBuffer",
            [](RgnRecord& r) {
                // One more than the 17 the buffer holds; the size agrees, so only the count can be
                // at fault.
                r.nCount = 18;
                r.nRgnSize = 18 * 16;
            },
            Reading},
        RefusedCase{"UsedSizeNotCountTimes16", [](RgnRecord& r) { r.nRgnSize = 240; }, Reading},
        RefusedCase{"EmptyRectangle", [](RgnRecord& r) { r.Buffer[5].right = r.Buffer[5].left; }, Reading},
        RefusedCase{"UpsideDownRectangle",
            [](RgnRecord& r) { std::swap(r.Buffer[0].top, r.Buffer[0].bottom); }, Reading},
        RefusedCase{"UnboundedRectangle", [](RgnRecord& r) { r.Buffer[15].right = 40000; }, Reading},
        RefusedCase{"SeventeenthRectangleLeftZero",
            [](RgnRecord& r) {
                // 17 fits the buffer, but the last rectangle is all zero and is refused as an
                // empty one.
                r.nCount = 17;
                r.nRgnSize = 17 * 16;
            },
            Reading},
        RefusedCase{"NoRectangles",
            [](RgnRecord& r) {
                // Count and size agree at zero, so the reading succeeds and the failure comes
                // later, with the other message.
                r.nCount = 0;
                r.nRgnSize = 0;
            },
            Surgery}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(SkinTest, RecordOneAndIndicesOutsideTheTableAreRefused)
{
    QWidget window;
    // Index 1 reaches a record that is all zero; 2 and -1 reach no record at all. The answer is
    // the same.
    for (int index : {1, 2, -1})
        EXPECT_FALSE(SetRgnShape(index, &window)) << "index " << index;
    ASSERT_EQ(boxes.size(), 3u);
    for (const ShownBox& box : boxes)
        EXPECT_EQ(box.text, QString::fromUtf8(Reading));
    EXPECT_EQ(ends, 3);
}

TEST_F(SkinTest, NoWindowFailsTheSurgeryAndAByteSizeOtherThanTheRecordIsRefused)
{
    EXPECT_FALSE(SetRgnShape(0, nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8(Surgery));
    EXPECT_EQ(ends, 1);

    // The size must be exactly 32 + 16 * 16 = 288: one byte less is refused, and so is 304, which
    // counts the unused 17th rectangle.
    EXPECT_FALSE(createRegion(RgnData[0], 287).has_value());
    EXPECT_FALSE(createRegion(RgnData[0], 32 + 272).has_value());
}

TEST_F(SkinTest, ShapedWindowTakesTheRegionAsItsMask)
{
    QWidget window;
    EXPECT_TRUE(SetRgnShape(0, &window));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(area(window.mask()), 5312);
    EXPECT_TRUE(window.mask().contains(QPoint(5, 12)));
    EXPECT_FALSE(window.mask().contains(QPoint(38, 15))); // the red gap between safe and list
    EXPECT_FALSE(window.mask().contains(QPoint(270, 26))); // below the list's button
}

TEST_F(SkinTest, SizeIsThePicturesForSkinZeroOnly)
{
    QWidget window;
    // A size unlike the picture's, so that the call for skin 1 can be seen to change nothing.
    window.resize(440, 46);
    SetRgnSize(1, &window);
    EXPECT_EQ(window.size(), QSize(440, 46));
    SetRgnSize(0, &window);
    EXPECT_EQ(window.size(), QSize(285, 35));
}

TEST_F(SkinTest, PictureComesFromTheHiddenHolderLoadedOnFirstUse)
{
    EXPECT_EQ(rgnPictureForm(), nullptr);
    frmMain main;
    SetRgnPicture(0, &main);

    frm_RGN_Picture* holder = rgnPictureForm();
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->isVisible());
    EXPECT_EQ(holder->windowTitle(), QStringLiteral("frm_RGN_Picture"));
    EXPECT_EQ(holder->geometry(), QRect(94, 103, 201, 118));
    QLabel* image = holder->pPicture(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 285, 35));
    EXPECT_EQ(holder->pPicture(1), nullptr);

    ASSERT_FALSE(main.picture.isNull());
    // Both sides are brought to one format, since a pixmap need not keep the indexed format of the
    // file and QImage compares colours.
    EXPECT_EQ(main.picture.toImage().convertToFormat(QImage::Format_RGB32),
        skinPicture().convertToFormat(QImage::Format_RGB32));

    SetRgnPicture(0, &main);
    EXPECT_EQ(rgnPictureForm(), holder); // loaded once
    unloadRgnPictureForm();
    EXPECT_EQ(rgnPictureForm(), nullptr);
    // Unloading with nothing loaded must be harmless, as TearDown does it again after this test.
    unloadRgnPictureForm();
}

TEST_F(SkinTest, PaintedWindowShowsThePictureInsideTheShape)
{
    frmMain main;
    SetRgnSize(0, &main);
    ASSERT_TRUE(SetRgnShape(0, &main));
    SetRgnPicture(0, &main);
    const QImage shot = main.grab().toImage();
    const QImage picture = skinPicture();
    // The safe is the body of the window; the list covers the drawn box.
    for (const QPoint p : {QPoint(5, 12), QPoint(20, 15), QPoint(36, 30), QPoint(12, 2)})
        EXPECT_EQ(shot.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

TEST_F(SkinTest, TopMostWindowIsShownAboveWithoutATaskBarEntry)
{
    // Never shown by the test itself, so being visible below is the work of SetTopMost.
    QWidget window;
    EXPECT_TRUE(SetTopMost(&window));
    EXPECT_TRUE(window.isVisible());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    // An ordinary window: the task bar is kept away by the window state alone, since a
    // utility window is not given the keyboard back when a dialog closes.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);

    EXPECT_FALSE(SetTopMost(nullptr));
}

// The window's outline holds the drawn box one row shorter under its button, so a frame
// drawn around the list's rectangle loses its right and bottom edges there. What shows of the
// list must be the skin's own box, the title inside its white field.
TEST_F(SkinTest, ListShowsTheSkinsBoxWithTheTitleInsideItsField)
{
    frmMain main;
    SetRgnSize(0, &main);
    ASSERT_TRUE(SetRgnShape(0, &main));
    SetRgnPicture(0, &main);
    const QImage picture = skinPicture().convertToFormat(QImage::Format_RGB32);
    // The part of the list the mask lets through: columns 42 to 281 and rows 8 to 26. Only these
    // pixels are compared.
    const QRegion shown = main.mask() & main.Combo1->geometry();
    ASSERT_EQ(shown.boundingRect(), QRect(42, 8, 240, 19));

    // Grabs the window anew at each call and returns the visible list pixels that differ from the
    // skin, either inside the title's field or outside it.
    auto differing = [&](bool inField) {
        const QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<QPoint> out;
        for (const QRect& r : shown)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (SkinListText.contains(QPoint(x, y)) == inField
                        && shot.pixel(x, y) != picture.pixel(x, y))
                        out.emplace_back(x, y);
        return out;
    };
    std::vector<QPoint> frame = differing(false);
    // The message after the macro is evaluated only on failure, so frame[0] is not touched while
    // frame is empty.
    EXPECT_TRUE(frame.empty()) << frame.size()
                               << " pixels of the list's edge differ from the skin, the first at "
                               << frame[0].x() << "," << frame[0].y();
    EXPECT_TRUE(differing(true).empty()) << "an empty list shows an empty field";

    main.Combo1->addItem(QStringLiteral("銀行の暗証番号"));
    main.Combo1->setCurrentIndex(0);
    EXPECT_FALSE(differing(true).empty()) << "the title is not drawn in the field";
    frame = differing(false);
    EXPECT_TRUE(frame.empty()) << "the title spills over the box's edge at " << frame[0].x() << ","
                               << frame[0].y();

    // Nothing to select, and a word that says why, as the lock's "ロック中": the word shows.
    main.Combo1->clear();
    // A combo box draws its placeholder only while no item is current, which clear() has brought
    // about.
    main.Combo1->setPlaceholderText(QStringLiteral("ロック中"));
    EXPECT_FALSE(differing(true).empty()) << "the placeholder is not drawn in the field";
}
