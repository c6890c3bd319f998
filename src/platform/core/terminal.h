#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace memokura::platform {

// A line typed as a secret, or why there is none.
struct TypedLine {
    enum class Status {
        Read, // text holds the line without its line break
        NoInput, // no terminal, or input ended before any byte
        NotText, // bytes that are no valid text in the expected encoding
        TooLong, // longer than MostLineBytes; the rest of the line was read and dropped
    };
    Status status = Status::NoInput;
    QString text;
};

// The longest line read as a secret: the line lives in a buffer of this size that is wiped
// once decoded, never in one grown byte by byte.
constexpr qsizetype MostLineBytes = 1024;

// Asks on the controlling terminal with echo off, so that what is typed shows nowhere; the
// prompt goes to the terminal too. Both in the encoding of the user's locale.
TypedLine readSecretFromTerminal(const QString& prompt);

// One line of standard input as UTF-8, strictly: two different byte strings never read as
// one text.
TypedLine readLineFromStdin();

// Standard output takes bytes as they are written: data written there (an export, a report)
// is the same on every system, where Windows' C runtime would turn each \n into \r\n.
void writeStandardOutputAsBytes();

// bytes in codeset (an iconv name), refusing any byte sequence that is not valid there;
// the copies made on the way are wiped.
std::optional<QString> decodeStrictly(QByteArrayView bytes, const QByteArray& codeset);

// The character encoding of the user's locale as the environment sets it (LC_ALL, LC_CTYPE,
// LANG), whatever the process has switched its own locale to; UTF-8 for the C locale, as for
// a locale this system does not have.
QByteArray localeCodeset();

} // namespace memokura::platform
