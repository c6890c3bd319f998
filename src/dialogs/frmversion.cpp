#include "dialogs/frmversion.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "buildconfig.h"
#include "dialogs/dialogs.h"
#include "platform/forms/forms.h"

namespace memokura {

using forms::pixels;

namespace {

forms::FormInstance<frm_Version> g_version;

QFont boldFont(const QString& family, double points)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// The etched separator: three lines in twips, drawn in this order over each other.
struct SeparatorLine {
    int x1, y1, x2, y2;
    bool white; // otherwise the window-text colour
    int widthPx;
};
constexpr SeparatorLine Line1[] = {
    {-135, 870, 10330, 870, true, 1},
    {-45, 885, 10330, 885, false, 2},
    {-60, 870, 10330, 870, true, 1},
};

} // namespace

frm_Version::frm_Version(QWidget* parent) : QDialog(parent)
{
    forms::setUpDialog(this, forms::Frame::Dialog, QStringLiteral("frm_Version"),
        QStringLiteral("バージョン情報"), QSize(pixels(3945), pixels(1125)));

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(pixels(3075), pixels(120), pixels(795), pixels(345));
    Command1->setDefault(true);

    Label3 = forms::label(this, QStringLiteral("Label3"), QStringLiteral("Memokura"), 1155, 195, 1980, 285);
    // The name alone is in the mincho face: the box was designed so.
    Label3->setFont(boldFont(QStringLiteral("ＭＳ Ｐ明朝"), 11.25));

    Label2 = forms::label(
        this, QStringLiteral("Label2"), QStringLiteral("Version " MEMOKURA_VERSION), 1515, 525, 1515, 285);
    Label2->setFont(boldFont(QStringLiteral("Times New Roman"), 9.75));

    Label1 = forms::label(
        this, QStringLiteral("Label1"), QStringLiteral("パスワード付きメモ帳"), 780, 930, 2775, 225);
    // Its box runs past the window's bottom, as designed; its text sits at the box's top.

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(pixels(180), pixels(210), pixels(480), pixels(480));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(forms::programIcon().pixmap(32, 32));
    Image1->setAccessibleName(QStringLiteral("Memokura"));

    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &frm_Version::Command1_Click);
}

void frm_Version::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const SeparatorLine& line : Line1) {
        const QColor colour = line.white ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        // A wide pen is centred on the line with the odd row above, so the 2-pixel line covers
        // the row of the white one, which is drawn again after it; the client area clips the ends.
        const int top = pixels(line.y1) - line.widthPx / 2;
        painter.fillRect(
            QRect(QPoint(pixels(line.x1), top), QPoint(pixels(line.x2), top + line.widthPx - 1)), colour);
    }
}

void frm_Version::keyPressEvent(QKeyEvent* event)
{
    // No button cancels, so Esc does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frm_Version::Command1_Click() { unloadVersionBox(); }

void frm_Version::reject() { unloadVersionBox(); }

void showVersionBox() { g_version.showModal(); }

void unloadVersionBox() { g_version.unload(); }

} // namespace memokura
