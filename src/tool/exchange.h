#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/core/text.h"
#include "store/wholefile.h"

// The two exchange formats of export and import.
namespace memokura::tool {

enum class ExchangeFormat { Json, Csv };

// [{"title": ..., "body": ...}] in list order, title first, UTF-8.
QByteArray toJson(const std::vector<store::MemoText>& memos);
// A "title,body" header, then one record per memo; RFC 4180 quoting, CR LF kept in bodies.
QByteArray toCsv(const std::vector<store::MemoText>& memos);

// The format a file name's extension names (.json, .csv, in any case); none for others.
std::optional<ExchangeFormat> formatOfFileName(const QString& path);

struct Parsed {
    std::vector<store::MemoText> memos;
    std::vector<QString> where; // for each memo, where it stands, in words for a message
    QString error; // empty when the input was well formed
};
Parsed fromJson(const QByteArray& bytes);
Parsed fromCsv(const QByteArray& bytes);

using platform::characterCount;

} // namespace memokura::tool
