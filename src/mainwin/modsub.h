#pragma once

class QWidget;

namespace memokura {

// Keeps the window above every ordinary window and shows it; whether that worked.
bool SetTopMost(QWidget* window);

// A left press moves the window with the pointer until the button is released; other
// buttons do nothing.
void DragForm(QWidget* window, int button, int shift, float x, float y);

} // namespace memokura
