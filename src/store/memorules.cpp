/*
 * Decides whether a memo or a new password can be stored, and brings bodies to the line breaks
 * they are kept with. Checks gather all the faults they look for instead of stopping at the first,
 * so that the user can be told of them together.
 */
#include "store/memorules.h"

#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "store/wording.h"

#include <algorithm>

namespace memokura::store {

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString bodyWithCrLf(const QString& body)
{
    if (std::none_of(body.cbegin(), body.cend(), isLineBreak))
        return body;
    QString out;
    out.reserve(body.size() + body.size() / 16);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (isLineBreak(c)) {
            out += QStringLiteral("\r\n");
            // Only a CR takes in the LF after it: CR LF LF gives two breaks, and so does LF CR.
            if (c == u'\r' && i + 1 < body.size() && body.at(i + 1) == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Measured after conversion: 9,999 letters and one LF count as 10,001, over BodyLimit.
qsizetype storedBodyLength(const QString& body) { return platform::characterCount(bodyWithCrLf(body)); }

QStringList MemoCheck::reasons() const
{
    QStringList why;
    if (emptyTitle)
        why.append(QStringLiteral("タイトルが空です"));
    if (titleLineBreak)
        why.append(QStringLiteral("タイトルに改行があります"));
    if (titleTooLong)
        why.append(QStringLiteral("タイトルが %1 文字を超えています").arg(TitleLimit));
    if (bodyTooLong)
        why.append(QStringLiteral("本文が %1 文字を超えています").arg(BodyLimit));
    if (notUnicode)
        why.append(QStringLiteral("Unicode の文字でないもの（対のないサロゲート）が含まれています"));
    if (nul)
        why.append(QStringLiteral("NUL 文字が含まれています"));
    if (!unencodable.isEmpty())
        why.append(unencodableText(unencodable));
    return why;
}

MemoCheck checkMemo(const QString& title, const QString& body, Format format)
{
    MemoCheck c;
    c.emptyTitle = title.isEmpty();
    c.titleLineBreak = std::any_of(title.cbegin(), title.cend(), isLineBreak);
    c.titleTooLong = platform::characterCount(title) > TitleLimit;
    c.bodyTooLong = storedBodyLength(body) > BodyLimit;
    // Text is stored as UTF-8 (a vault) or code page 932: either would turn a lone surrogate
    // into some other character without a word.
    c.notUnicode = !title.isValidUtf16() || !body.isValidUtf16();
    c.nul = title.contains(QChar(0)) || body.contains(QChar(0));
    // Title and body are tested as one text, so a character in both is listed once. Lone
    // surrogates are ruled out first, as joining could pair one ending the title with one starting
    // the body.
    if (format == Format::Classic && !c.notUnicode)
        c.unencodable = platform::cp932::unencodable(title + body);
    return c;
}

QString typedPassword(const QString& typed) { return platform::trimSpaces(typed); }

PasswordCheck checkNewPassword(const QString& password, Format format)
{
    PasswordCheck c;
    c.empty = password.isEmpty();
    if (format == Format::Classic)
        c.unencodable = platform::cp932::unencodable(password);
    for (const QChar ch : password)
        if (ch.category() == QChar::Other_Control && !c.control.contains(ch))
            c.control += ch;
    return c;
}

bool matchesStoredPassword(const QString& typed, const QString& stored)
{
    // An empty stored password matches nothing, or empty input would pass where there is no
    // record. With "ab " stored, both "ab " and "ab" match.
    return !stored.isEmpty() && (typed == stored || typed == platform::trimSpaces(stored));
}

} // namespace memokura::store
