#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace memokura::crypt {

// Five blocks of 16 characters; in every block the character at v stands for the hex digit v.
extern const QString CipherAlphabet;

// Fixed key of the stored password record.
extern const QString RecordKey;

// Four alphabet characters per character of text, picked at random among the five that
// stand for each hex digit; the key must not be empty when the text is not.
QString EncryptText(const QString& text, const QString& key);

// Undoes EncryptText under the same key; never fails, skips characters outside the alphabet.
QString DecryptText(const QString& cipher, const QString& key);

// EncryptText(DecryptText(cipher, oldKey), newKey) in one pass over the codes, without the
// text in between.
QString rekeyText(const QString& cipher, const QString& oldKey, const QString& newKey);

// rekeyText over a cipher text as stored, in ASCII bytes, giving the bytes of the result.
QByteArray rekeyAscii(QByteArrayView cipher, const QString& oldKey, const QString& newKey);

// rekeyAscii written over the cipher text itself, when the result is as long, as it is for
// every cipher text EncryptText made; false, with the bytes untouched, when it would not be.
bool rekeyAsciiInPlace(char* cipher, qsizetype size, const QString& oldKey, const QString& newKey);

} // namespace memokura::crypt
