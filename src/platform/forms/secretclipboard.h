#pragma once
#include <QString>

class QMimeData;

// Copies of memo text on the clipboard (CLIPBOARD) and selections of it (PRIMARY): marked so
// that clipboard managers keep no history of them, and taken off again after a while, each
// unless something else has taken its place since.
namespace memokura::forms {

// The MIME type and value that tell clipboard managers the text is a secret: Klipper's.
inline const QString SecretHintType = QStringLiteral("x-kde-passwordManagerHint");
inline const QByteArray SecretHintValue = QByteArrayLiteral("secret");
// CopyQ (6.4, Debian 12's) does not read that hint, but keeps nothing marked hidden so.
inline const QString HiddenHintType = QStringLiteral("application/x-copyq-hidden");
inline const QByteArray HiddenHintValue = QByteArrayLiteral("1");

// text as clipboard data with the mark beside it, known as the program's in either selection.
QMimeData* secretMimeData(const QString& text);
// Puts text on the clipboard so.
void copySecret(const QString& text);

// How long a copy or a selection stays: seconds after it reached CLIPBOARD or PRIMARY, that one
// is emptied if it still holds it; 0 (the default) keeps it.
void setSecretLifetime(int seconds);
// With a lifetime set, empties CLIPBOARD and PRIMARY now, each that still holds the program's
// last text (the lock, the end).
void forgetSecret();

} // namespace memokura::forms
