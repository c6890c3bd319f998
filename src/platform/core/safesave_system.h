#pragma once
#include <QByteArray>

// The names of a save's temporaries, for each system's save (safesave_posix.cpp,
// safesave_win.cpp).
namespace memokura::platform::savenames {

QByteArray baseOf(const QByteArray& path); // the last part of a path
QByteArray prefixFor(const QByteArray& base); // ".Memokura.ini.tmp-" for "Memokura.ini"
// Whether name is the prefix and six letters or digits: a temporary of a save.
bool isTemporaryName(const char* name, const QByteArray& prefix);

} // namespace memokura::platform::savenames
