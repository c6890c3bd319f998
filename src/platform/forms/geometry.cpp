#include "platform/forms/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include "platform/x11/windowframe.h"

namespace memokura::forms {

namespace {

int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

QRect primaryGeometry()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect();
}

} // namespace

int pixels(int twips) { return roundHalfEven(twips / double(TwipsPerPixel)); }
int twips(int pixels) { return pixels * TwipsPerPixel; }

int screenWidth() { return twips(primaryGeometry().width()); }
int screenHeight() { return twips(primaryGeometry().height()); }

QRect screenRect()
{
    const QRect g = primaryGeometry();
    return QRect(twips(g.x()), twips(g.y()), twips(g.width()), twips(g.height()));
}

int centred(double screenTwips, double sizeTwips) { return roundHalfEven(screenTwips - sizeTwips) / 2; }

void centreOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QRect client = window->geometry();
    const QRect toolkitFrame = window->frameGeometry();
    // The frame is the window manager's, asked for once the native window exists; where no
    // window manager answers, the toolkit's own idea of it.
    QMargins frame = window->testAttribute(Qt::WA_WState_Created) ? x11::frameExtents(window) : QMargins();
    if (frame.isNull())
        frame = QMargins(client.left() - toolkitFrame.left(), client.top() - toolkitFrame.top(),
            toolkitFrame.right() - client.right(), toolkitFrame.bottom() - client.bottom());
    const QSize outer = window->size().grownBy(frame);
    const QRect screen = screenRect();
    const QPoint outerAt(pixels(screen.left() + centred(screen.width(), twips(outer.width()))),
        pixels(screen.top() + centred(screen.height(), twips(outer.height()))));
    // Once framed a move places the frame; before, it places the client area, which the
    // window manager keeps where it is and frames around.
    const bool framed = toolkitFrame.topLeft() != client.topLeft();
    window->move(framed ? outerAt : outerAt + QPoint(frame.left(), frame.top()));
}

} // namespace memokura::forms
