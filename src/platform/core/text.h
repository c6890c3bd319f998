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

// The one wipe of a text that held a secret (a password, a memo's plain text), for the
// windows and the tool alike. Policy: the characters are overwritten where this string alone
// holds them; a buffer another string shares is still in use by that owner (the key in force
// taken from the typed password, the text box the user typed into) and is left to it, and
// static data is never written. The string is empty afterwards.
void wipe(QString& text);

} // namespace memokura::platform
