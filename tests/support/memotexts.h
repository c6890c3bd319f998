#pragma once
// Titles and bodies at the edges of what a memo may hold: every kind of line break, and a
// surrogate pair right at the limits. The store's check and the editor's boxes are both held
// to this one table, so they take the same texts and count them the same.
#include <QString>

#include <vector>

#include "rowname.h"

enum class MemoPart { Title, Body };

struct MemoTextCase {
    const char* what;
    MemoPart part;
    QString text;
    bool taken; // whether a memo may hold it
    qsizetype stored; // characters as stored: a surrogate pair one, a line break (CR LF) two
};

inline void PrintTo(const MemoTextCase& c, std::ostream* os) { *os << c.what; }

inline std::string memoTextRowName(const MemoTextCase& c) { return rowName(c.what); }

inline const std::vector<MemoTextCase>& memoTextCases()
{
    const QString pair = QString(QChar(0xD83D)) + QChar(0xDD11); // one character, two units
    const QString ls(QChar::LineSeparator), ps(QChar::ParagraphSeparator);
    const auto x = [](int n) { return QString(n, u'x'); };
    static const std::vector<MemoTextCase> cases = {
        {"a title with a carriage return", MemoPart::Title, "a\rb", false, 3},
        {"a title with a line feed", MemoPart::Title, "a\nb", false, 3},
        {"a title with CR LF", MemoPart::Title, "a\r\nb", false, 4},
        {"a title with a line separator", MemoPart::Title, "a" + ls + "b", false, 3},
        {"a title with a paragraph separator", MemoPart::Title, "a" + ps + "b", false, 3},
        {"a pair as the fiftieth character of a title", MemoPart::Title, x(49) + pair, true, 50},
        {"a pair past a full title", MemoPart::Title, x(50) + pair, false, 51},
        {"a carriage return ends a full body", MemoPart::Body, x(9998) + "\r", true, 10000},
        {"a line feed ends a full body", MemoPart::Body, x(9998) + "\n", true, 10000},
        {"CR LF ends a full body", MemoPart::Body, x(9998) + "\r\n", true, 10000},
        {"a line separator ends a full body", MemoPart::Body, x(9998) + ls, true, 10000},
        {"a paragraph separator ends a full body", MemoPart::Body, x(9998) + ps, true, 10000},
        {"CR then a line separator are two breaks", MemoPart::Body, x(9996) + "\r" + ls, true, 10000},
        {"CR LF past a full body", MemoPart::Body, x(9999) + "\r\n", false, 10001},
        {"a line separator past a full body", MemoPart::Body, x(9999) + ls, false, 10001},
        {"a paragraph separator past a full body", MemoPart::Body, x(9999) + ps, false, 10001},
        {"a pair as the last character of a body", MemoPart::Body, x(9999) + pair, true, 10000},
        {"a pair past a full body", MemoPart::Body, x(10000) + pair, false, 10001},
    };
    return cases;
}
