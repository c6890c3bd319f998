#pragma once
#include <QRect>

class QWidget;

namespace memokura::forms {

constexpr int TwipsPerPixel = 15;

// Whole pixels of a twip measure, rounded half to even.
int pixels(int twips);
int twips(int pixels);

// The primary screen, in twips. On a desktop of several monitors that is the primary
// monitor, which need not start at the desktop's origin: screenRect keeps its origin.
int screenWidth();
int screenHeight();
QRect screenRect();

// Left or top that centres an outer extent on the screen: (screen - size) rounded, div 2.
int centred(double screenTwips, double sizeTwips);

// Centres the window by its outer size, frame and title bar included, on the primary
// screen. Before the window is first mapped the window manager is asked for the frame it
// will draw, so the first frame the user sees is already centred. Safe to call from a
// showEvent: the window is placed before it is mapped.
void centreOnScreen(QWidget* window);

} // namespace memokura::forms
