#pragma once
#include <QByteArrayView>
#include <QString>

namespace memokura::platform {

// Text with the spaces (U+0020 only) at both ends removed, as the settings service returns
// values and the prompt takes a password. Spaces are never part of a double-byte character,
// so stored bytes trim the same way.
QString trimSpaces(const QString& text);
QByteArrayView trimSpaces(QByteArrayView bytes);

} // namespace memokura::platform
