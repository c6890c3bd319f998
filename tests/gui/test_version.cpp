/*
 * Checks the version box in three ways: its labels, button and icon as laid out, the pixels of its
 * separator, and the ways it closes. The first two tests build the box directly and read it
 * without showing it. The third opens it through showVersionBox, so its callback must be handed to
 * whenModal first; the results come back in locals captured by reference.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "dialogs/dialogs.h"
#include "dialogs/frmversion.h"
#include "guitest.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// One expected label, found by object name. A null text means the wording is not compared, though
// it must still not be empty.
struct LabelCase {
    const char* name;
    const char* text;
    const char* family; // what the font resolves to here
    double points;
    bool bold;
    int left, top, width, height; // twips
};

// The version box.
class VersionBoxTest : public GuiTest { };

TEST_F(VersionBoxTest, VersionLabelsResolveToInstalledFontsAndFitTheirBoxes)
{
    frm_Version box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(box.size(), QSize(263, 75));
    // Equal minimum and maximum sizes keep the user from resizing the box.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    const LabelCase labels[] = {
        {"Label3", "Memokura", "IPAPMincho", 11.25, true, 1155, 195, 1980, 285},
        {"Label2", "Version 1.2.0", "Nimbus Roman", 9.75, true, 1515, 525, 1515, 285},
        {"Label1", nullptr, "IPAPGothic", 9, false, 780, 930, 2775, 225},
    };
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(c.name);
        auto* label = box.findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_NE(label, nullptr);
        if (c.text)
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->geometry(),
            QRect(forms::pixels(c.left), forms::pixels(c.top), forms::pixels(c.width),
                forms::pixels(c.height)));
        // QFontInfo describes the font actually matched, while label->font() holds the one
        // requested. So family and bold are checked on the match, the point size on the request.
        const QFontInfo info(label->font());
        EXPECT_TRUE(info.family().startsWith(QString::fromLatin1(c.family))) << info.family().toStdString();
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), c.points);
        EXPECT_EQ(info.bold(), c.bold);
        const QFontMetrics fm(label->font());
        // horizontalAdvance measures a single line, so the width check below needs text without
        // line breaks.
        EXPECT_FALSE(label->text().contains('\n'));
        EXPECT_LE(fm.horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        EXPECT_LE(fm.height(), label->height());
    }
    EXPECT_FALSE(box.Label1->text().isEmpty());

    EXPECT_EQ(box.Command1->geometry(), QRect(205, 8, 53, 23));
    EXPECT_EQ(box.Command1->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box.Command1->isDefault());
    EXPECT_EQ(box.Image1->pos(), QPoint(12, 14));
    ASSERT_FALSE(box.Image1->pixmap().isNull());
    EXPECT_EQ(box.Image1->pixmap().size(), QSize(32, 32));
}

TEST_F(VersionBoxTest, VersionSeparatorIsOneWhiteRowOverOneTextColourRowAcrossTheWidth)
{
    frm_Version box;
    const QImage shot = box.grab().toImage();
    const QColor text = box.palette().color(QPalette::WindowText);
    // Left edge, a point inside and right edge: a line that stops short of either side fails. Rows
    // 57 and 60 must be background, which holds the separator to exactly two rows.
    for (int x : {0, 5, shot.width() - 1}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(shot.pixelColor(x, 57), box.palette().color(QPalette::Window));
        EXPECT_EQ(shot.pixelColor(x, 58), QColor(Qt::white));
        EXPECT_EQ(shot.pixelColor(x, 59), text);
        EXPECT_EQ(shot.pixelColor(x, 60), box.palette().color(QPalette::Window));
    }
}

enum class Key { Enter, Click, CloseBox, Esc };

struct VersionKeyCase {
    Key key;
    bool closes;
};

TEST_F(VersionBoxTest, VersionClosesByEnterClickAndCloseBoxButNotEsc)
{
    TempIni ini;
    const VersionKeyCase cases[] = {
        {Key::Enter, true}, {Key::Click, true}, {Key::CloseBox, true}, {Key::Esc, false}};
    for (const VersionKeyCase& c : cases) {
        bool focused = false, closed = false;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<frm_Version*>(modal);
            ASSERT_NE(box, nullptr);
            box->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            // Read before the key is sent, since closing the box moves the focus. If an assertion
            // above leaves the callback early, this stays false and the check after showVersionBox
            // fails too.
            focused = QApplication::focusWidget() == box->Command1;
            switch (c.key) {
                case Key::Enter: pressKey(box->Command1, Qt::Key_Return); break;
                case Key::Click: box->Command1->click(); break;
                case Key::CloseBox: box->close(); break;
                case Key::Esc: pressKey(box->Command1, Qt::Key_Escape); break;
            }
            QPointer<frm_Version> alive(box); // a closed box is already unloaded
            QApplication::processEvents();
            // Closed means either deleted or merely hidden.
            closed = !alive || !alive->isVisible();
            // Esc should leave the box open, so it is closed here to end the modal round; closed
            // is already recorded and keeps its false.
            if (c.key == Key::Esc && alive)
                alive->close();
        });
        showVersionBox();
        EXPECT_TRUE(focused) << int(c.key);
        EXPECT_EQ(closed, c.closes) << int(c.key);
    }
    // Checked after all four rounds: opening and closing the box must not create a settings file.
    EXPECT_FALSE(ini.exists());
}

} // namespace
