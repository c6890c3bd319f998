#pragma once
#include <functional>

class QApplication;

namespace memokura::forms {

// The topmost placement and the shaped window need X11. In a Wayland session that also
// offers an X server (XWayland) the program runs there, unless the user chose a platform
// with QT_QPA_PLATFORM. Called before the application object exists.
void chooseWindowSystem();

// The Japanese translation of the toolkit's own texts (Yes, No, context menus) and the
// application's font and title; called once at start.
void setUpApplication(QApplication& app);

// Calls request when the session ends: the session manager tells the program to quit, or
// SIGTERM or SIGHUP arrives. The request runs from the event loop, never inside the signal.
void onSessionEnd(std::function<void()> request);

} // namespace memokura::forms
