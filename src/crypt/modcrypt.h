#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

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

// A key read once for the thousands of texts of a start-up or a password change, which the
// calls below share across threads; they allocate nothing for a usual cipher text.
class PreparedKey {
public:
    explicit PreparedKey(const QString& key);
    bool isEmpty() const { return m_size == 0; }

private:
    friend struct PreparedKeyAccess;
    std::vector<quint16> m_ring; // the key's codes, then its first ones again
    size_t m_size = 0;
};

// DecryptText of a cipher text as stored, when it is the usual kind (alphabet characters
// only, a multiple of four of them): written into text, which the caller has sized to a
// quarter of the cipher text. False otherwise, text untouched; DecryptText reads any other.
bool decryptAsciiInto(QByteArrayView cipher, const PreparedKey& key, QString& text);

// rekeyAsciiInPlace under prepared keys.
bool rekeyAsciiInPlace(char* cipher, qsizetype size, const PreparedKey& oldKey, const PreparedKey& newKey);

} // namespace memokura::crypt
