#pragma once
#include <functional>

class QApplication;

namespace memokura::forms {

// The topmost placement and the shaped window need X11. In a Wayland session that also
// offers an X server (XWayland) the program runs there, unless the user chose a platform
// with QT_QPA_PLATFORM. Called before the application object exists.
void chooseWindowSystem();

// Whether the toolkit can reach a window system: a DISPLAY or WAYLAND_DISPLAY, or a Qt
// platform (QT_QPA_PLATFORM or -platform) that needs neither, such as offscreen. Otherwise
// it says so on standard error, naming the variables, and the caller ends with status 1 rather
// than let the toolkit abort. A display that is named but cannot be reached ends the process
// the same way, with status 1, while the application object is made. Called before that.
bool windowSystemAvailable(int argc, char** argv);

// The Japanese translation of the toolkit's own texts (Yes, No, context menus) and the
// application's font and title; called once at start.
void setUpApplication(QApplication& app);

// Calls request when the session ends: the session manager tells the program to quit, or
// SIGTERM or SIGHUP arrives. The request runs from the event loop, never inside the signal.
void onSessionEnd(std::function<void()> request);

} // namespace memokura::forms
