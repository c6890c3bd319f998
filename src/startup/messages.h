#pragma once
#include <QString>

namespace memokura {

// Shows that the settings file could not be written, with its path and the reason.
void ShowWriteFailure();

// When text holds characters that the settings file cannot keep, names them in a stop
// message and returns true.
bool RefuseUnencodable(const QString& text);

// Text with the spaces (U+0020 only) at both ends removed, as the prompt takes a password.
QString TrimSpaces(const QString& text);

} // namespace memokura
