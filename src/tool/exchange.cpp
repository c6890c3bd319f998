/*
 * Turns a list of memos into JSON or CSV bytes, and such bytes back into memos. Both writers walk
 * the list in order and escape each text on its own. Both readers fill a Parsed and return at the
 * first fault, so memos read before it may still be in the result and a caller has to look at
 * error first. For each memo they add one entry to memos and one to where, which keeps the two
 * lists on the same indexes.
 */
#include "tool/exchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include "store/wording.h"

namespace memokura::tool {
namespace {

// Quotes a field only when it holds a comma, a quote or a line break: a b stays as it is, a"b
// becomes "a""b".
QByteArray csvField(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\r') && !utf8.contains('\n'))
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

} // namespace

QByteArray toJson(const std::vector<store::MemoText>& memos)
{
    // Written by hand: a QJsonObject sorts its keys, and a reader expects the title first.
    auto quoted = [](const QString& text) {
        // QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in
        // an array and the two brackets are cut off again: ["a"] gives "a".
        const QByteArray one = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return one.mid(1, one.size() - 2);
    };
    QByteArray out = "[\n";
    for (size_t i = 0; i < memos.size(); ++i) {
        // The last memo gets no comma. An empty list skips the loop and still gives a valid empty
        // array.
        out += "    {\n        \"title\": " + quoted(memos[i].title) + ",\n        \"body\": "
            + quoted(memos[i].body) + (i + 1 < memos.size() ? "\n    },\n" : "\n    }\n");
    }
    return out + "]\n";
}

std::optional<ExchangeFormat> formatOfFileName(const QString& path)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return ExchangeFormat::Csv;
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return ExchangeFormat::Json;
    return std::nullopt;
}

QByteArray toCsv(const std::vector<store::MemoText>& memos)
{
    QByteArray out = "title,body\r\n";
    for (const store::MemoText& m : memos)
        out += csvField(m.title) + ',' + csvField(m.body) + "\r\n";
    return out;
}

Parsed fromJson(const QByteArray& bytes)
{
    Parsed p;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        p.error =
            QStringLiteral("JSON として読めません（%1 バイト目）：%2").arg(err.offset).arg(err.errorString());
        return p;
    }
    if (!doc.isArray()) {
        p.error = QStringLiteral("JSON の最上位が配列ではありません");
        return p;
    }
    const QJsonArray list = doc.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list[i].toObject();
        const QJsonValue title = o.value(QStringLiteral("title"));
        const QJsonValue body = o.value(QStringLiteral("body"));
        // A missing body is taken as an empty one, but a null or a number is refused, as is a
        // title of another type.
        if (!list[i].isObject() || !title.isString() || !(body.isString() || body.isUndefined())) {
            p.error =
                store::memoPlaceText(i) + QStringLiteral("：\"title\" と \"body\" の文字列がありません");
            return p;
        }
        p.memos.push_back({title.toString(), body.toString()});
        p.where.push_back(store::memoPlaceText(i));
    }
    return p;
}

Parsed fromCsv(const QByteArray& bytes)
{
    Parsed p;
    // Decoded strictly: a byte that is not UTF-8 would otherwise become U+FFFD in a memo.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        p.error = QStringLiteral("UTF-8 として読めないバイトがあります");
        return p;
    }
    std::vector<QStringList> records;
    std::vector<int> lines;
    QStringList record;
    QString field;
    // fieldStarted tells a field not yet begun, where a quote opens quoting, from one under way,
    // where a quote is an error.
    bool quoted = false, fieldStarted = false;
    int line = 1, recordLine = 1;
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    // A line ends at LF, CR LF or a bare CR, as spreadsheets on every system write them.
    const auto endsLine = [&](qsizetype at) {
        // False at the CR of a CR LF, so the pair counts as one line end, at its LF.
        return text[at] == u'\n' || (text[at] == u'\r' && (at + 1 == text.size() || text[at + 1] != u'\n'));
    };
    auto endRecord = [&] {
        record.append(field);
        records.push_back(record);
        // The line the record began on: a quoted body may span several.
        lines.push_back(recordLine);
        record.clear();
        field.clear();
        fieldStarted = false;
    };
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (endsLine(i))
                    ++line;
                // Line breaks inside quotes go into the field unchanged.
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == u',') {
            record.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' && !endsLine(i)) {
            continue; // the CR of a CR LF
        } else if (endsLine(i)) {
            endRecord();
            recordLine = ++line;
        } else if (c == u'"') {
            p.error = QStringLiteral("%1 行目：引用符の外に \" があります").arg(line);
            return p;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        p.error = QStringLiteral("%1 行目：引用符が閉じていません").arg(recordLine);
        return p;
    }
    // Ends a last record that has no line break after it; after a final line break all three tests
    // are false.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty())
        endRecord();
    // Blank lines at the end, which spreadsheets leave, are no memos.
    while (records.size() > 1 && records.back() == QStringList{QString()}) {
        records.pop_back();
        lines.pop_back();
    }
    if (records.empty() || records[0] != QStringList{QStringLiteral("title"), QStringLiteral("body")}) {
        p.error = QStringLiteral("1 行目が見出し title,body ではありません");
        return p;
    }
    for (size_t r = 1; r < records.size(); ++r) {
        // A blank line between memos is a record of one field and is refused here.
        if (records[r].size() != 2) {
            p.error = QStringLiteral("%1 行目：項目が 2 つではありません").arg(lines[r]);
            return p;
        }
        p.memos.push_back({records[r][0], records[r][1]});
        p.where.push_back(QStringLiteral("%1 行目").arg(lines[r]));
    }
    return p;
}

} // namespace memokura::tool
