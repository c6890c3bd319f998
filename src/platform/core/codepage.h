#pragma once
#include <QByteArray>
#include <QString>

// Windows code page 932 (Japanese Shift_JIS with the vendor extensions), the
// character codes that stored texts are made of.
namespace memokura::platform::cp932 {

// Code of a character: its byte for a single-byte character, lead * 256 + trail
// for a double-byte one; -1 when the code page has no such character.
int codeOf(char32_t ch);

// Character of a 16-bit code; U+FFFD for a code that stands for no character
// (256 to 32767, a lone lead byte, a pair that forms no character).
char32_t charOf(quint16 code);

// The characters of text that have no code, each once, in order of first appearance.
QString unencodable(const QString& text);

// For loops over long texts, without a call per character. codesOf writes the code of every
// character of text to out (room for text.size() codes), missing where it has none, a
// surrogate pair counting as one character; it returns the number of characters.
qsizetype codesOf(QStringView text, quint16* out, quint16 missing);
// charsOf writes charOf(codes[i]) to out[i] for i below count.
void charsOf(const quint16* codes, qsizetype count, char16_t* out);

QByteArray encode(const QString& text); // unencodable characters become '?'
QString decode(const QByteArray& bytes); // invalid bytes become U+FFFD

} // namespace memokura::platform::cp932
