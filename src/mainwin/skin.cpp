/*
 * Cuts a window to the skin's outline and hands it the skin picture to paint. SetRgnData must run
 * before SetRgnShape, since a record that is still all zeros is refused and ends the program. The
 * picture comes from a hidden form that is created at the first request and can be deleted once
 * the window has its pixmap.
 */
#include "mainwin/skin.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "mainwin/frmmain.h"
#include "platform/forms/forms.h"
#include "platform/x11/windowshape.h"

namespace memokura {

using forms::pixels;

std::array<RgnRecord, 2> RgnData{};

namespace {

// Goes back to null by itself when the form is deleted, so a later request makes a new one.
QPointer<frm_RGN_Picture> g_pictureForm;

frm_RGN_Picture* loadedPictureForm()
{
    if (!g_pictureForm) {
        g_pictureForm = new frm_RGN_Picture;
    }
    return g_pictureForm;
}

} // namespace

void SetRgnData()
{
    RgnRecord& r = RgnData[0];
    r.dwSize = 32;
    r.iType = 1;
    r.nCount = 16;
    r.nRgnSize = 256;
    r.rcBound = {5, 2, 282, 31};
    // Only the first nCount entries are used: 16 x 16 bytes gives the 256 above, and the empty
    // seventeenth would be refused if it were counted. Columns 37 to 41 lie in no rectangle, which
    // parts the window into two pieces.
    r.Buffer = {{
        {12, 2, 34, 3},
        {12, 3, 35, 4},
        {12, 4, 36, 5},
        {12, 5, 37, 8},
        {12, 8, 37, 12},
        {42, 8, 282, 12},
        {5, 12, 37, 20},
        {42, 12, 282, 20},
        {12, 20, 37, 26},
        {42, 20, 282, 26},
        {12, 26, 37, 27},
        {42, 26, 265, 27},
        {12, 27, 37, 28},
        {13, 28, 37, 29},
        {14, 29, 37, 30},
        {15, 30, 37, 31},
        {0, 0, 0, 0},
    }};
}

void SetRgnSize(int index, QWidget* window)
{
    if (index != 0 || !window)
        return;
    // Fixed, so the window manager is told the strip cannot be resized or maximised.
    window->setFixedHeight(pixels(525));
    window->setFixedWidth(pixels(4275));
}

bool SetRgnShape(int index, QWidget* window)
{
    // Stays empty for an index outside the array, which then ends like a refused record.
    std::optional<QRegion> region;
    if (index >= 0 && index < int(RgnData.size())) {
        const RgnRecord& record = RgnData[std::size_t(index)];
        region = createRegion(record, record.dwSize + record.nRgnSize);
    }
    if (!region) {
        forms::msgBox(QStringLiteral("It failed in reading of region data."));
        forms::endProgram();
        return false;
    }
    if (!x11::setWindowRegion(window, *region)) {
        forms::msgBox(QStringLiteral("It failed in plastic surgery of a window."));
        forms::endProgram();
        return false;
    }
    return true;
}

void SetRgnPicture(int index, frmMain* window)
{
    QLabel* image = loadedPictureForm()->pPicture(index);
    if (!image || !window)
        return;
    // The pixmap shares its data by reference count, so the window keeps the picture after the
    // form is unloaded.
    window->picture = image->pixmap();
    window->update();
}

frm_RGN_Picture::frm_RGN_Picture()
{
    forms::nameForm(this, QStringLiteral("frm_RGN_Picture"));
    setWindowTitle(QStringLiteral("frm_RGN_Picture"));
    setGeometry(pixels(1410), pixels(1545), pixels(3015), pixels(1770));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("pPicture"));
    image->setProperty("index", 0);
    image->setGeometry(0, 0, pixels(4275), pixels(525));
    image->setPixmap(QPixmap(QStringLiteral(":/skin.bmp")));
    images_[0] = image;
}

QLabel* frm_RGN_Picture::pPicture(int index) const
{
    if (index < 0 || index >= int(images_.size()))
        return nullptr;
    return images_[std::size_t(index)];
}

frm_RGN_Picture* rgnPictureForm() { return g_pictureForm; }

void unloadRgnPictureForm() { delete g_pictureForm.data(); }

} // namespace memokura
