#pragma once
#include <QString>

// How the platform layer words a failed system call.
namespace memokura::platform {

// The symbolic name of an errno value, such as "EMFILE"; a number for one without a name.
QString errnoName(int err);

// "what: the system's text for err", with err kept in code for what the user is shown.
QString failureText(int& code, const QString& what, int err);

} // namespace memokura::platform
