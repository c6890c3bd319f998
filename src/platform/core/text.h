#pragma once
#include <QByteArrayView>
#include <QString>

namespace memokura::platform {

// Text with the spaces (U+0020 only) at both ends removed, as the settings service returns
// values and the prompt takes a password. Spaces are never part of a double-byte character,
// so stored bytes trim the same way.
QString trimSpaces(const QString& text);
QByteArrayView trimSpaces(QByteArrayView bytes);

// Characters as the user sees them: a surrogate pair is one character.
qsizetype characterCount(const QString& text);

// Empties a text that held a secret, first overwriting its characters where no other string
// shares them (a shared buffer is still in use by its other owner and is left to it).
void wipe(QString& text);

} // namespace memokura::platform
