#pragma once
#include <QString>
#include <QStringList>

#include "store/memocodec.h"

// What a memo and a password must be to be stored. The editor, the prompts, the password
// dialog and the tool all ask here and keep no limit or check of their own.
namespace memokura::store {

// A title is one line of at most this many characters.
constexpr int TitleLimit = 50;
// A body holds at most this many characters as stored, each line break (CR LF) counting two.
constexpr int BodyLimit = 10000;

// A line break: CR, LF, and the line and paragraph separators, which a text box shows as a new
// line too. No title holds one.
bool isLineBreak(QChar c);
// The body as the file keeps it: every line break (CR LF counting as one) as CR LF.
QString bodyWithCrLf(const QString& body);
// Characters of a body as stored: a surrogate pair is one, each line break two.
qsizetype storedBodyLength(const QString& body);

// Why a memo cannot be stored in a file of format; ok() when it can (its body taken with
// CR LF). A title of blanks is a title: only an empty one is refused.
struct MemoCheck {
    bool emptyTitle = false;
    bool titleLineBreak = false;
    bool titleTooLong = false;
    bool bodyTooLong = false;
    bool notUnicode = false; // a lone surrogate, which no UTF-8 file can hold
    bool nul = false; // a NUL, which no window can show
    QString unencodable; // characters a classic file cannot hold, each once
    bool ok() const
    {
        return !emptyTitle && !titleLineBreak && !titleTooLong && !bodyTooLong && !notUnicode && !nul
            && unencodable.isEmpty();
    }
    // One phrase per fault, for a list of refused memos.
    QStringList reasons() const;
};
MemoCheck checkMemo(const QString& title, const QString& body, Format format);

// A password as typed is taken without spaces at its ends, at every prompt.
QString typedPassword(const QString& typed);
// Why a new password (trimmed already) cannot be the file's; ok() when it can.
struct PasswordCheck {
    bool empty = false;
    QString unencodable; // characters a classic file's record cannot hold, each once
    // Control characters (a tab, NUL, ...), each once: no prompt can type them, so a record
    // of one could never be opened there.
    QString control;
    bool ok() const { return !empty && unencodable.isEmpty() && control.isEmpty(); }
};
PasswordCheck checkNewPassword(const QString& password, Format format);

// Whether typed (trimmed) is the classic password stored: the same text, or the stored text
// without the spaces at its ends, which another program may have written.
bool matchesStoredPassword(const QString& typed, const QString& stored);

} // namespace memokura::store
