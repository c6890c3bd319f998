#include "store/conflictcopies.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include "platform/core/filestamp.h"
#include "platform/core/paths.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "store/seenfiles.h"

namespace memokura::store::conflictcopies {
namespace {

constexpr QByteArrayView Heading = "memokura ignored conflict copies 1";

// One copy a line: its path's bytes percent-encoded, so that no name breaks a line or a
// field, then the stamp that tells this copy from a later one of the same name.
QByteArray lineOf(const QString& copyPath)
{
    const platform::FileStamp stamp = platform::currentStamp(copyPath);
    return platform::nativePath(QFileInfo(copyPath).absoluteFilePath()).toPercentEncoding("/") + ' '
        + QByteArray::number(stamp.size) + ' ' + QByteArray::number(stamp.mtimeNs);
}

QList<QByteArray> remembered()
{
    const platform::ReadResult read = platform::readWholeFile(ignoredListFile());
    if (read.status != platform::ReadStatus::Ok)
        return {};
    QList<QByteArray> lines = read.data.split('\n');
    if (lines.isEmpty() || lines.takeFirst() != Heading)
        return {};
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

bool isConflictCopyName(const QString& name, const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = QRegularExpression::escape(dot > 0 ? fileName.first(dot) : fileName);
    const QString ext = dot > 0 ? QRegularExpression::escape(fileName.sliced(dot)) : QString();
    const QRegularExpression copy(QStringLiteral("^%1(?:"
                                                 "\\.sync-conflict-\\d{8}-\\d{6}-[A-Z0-9]{7}"
                                                 "| \\(conflicted copy \\d{4}-\\d{2}-\\d{2} \\d{6}\\)"
                                                 "| \\(.+'s conflicted copy \\d{4}-\\d{2}-\\d{2}\\)"
                                                 ")%2$")
                                      .arg(stem, ext));
    return copy.match(name).hasMatch();
}

QStringList copiesBeside(const QString& path)
{
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    QStringList copies;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (isConflictCopyName(name, file.fileName()))
            copies << folder.filePath(name);
    return copies;
}

void ignore(const QString& copyPath)
{
    if (!platform::makePrivateFolder(seenfiles::stateFolder()))
        return;
    QList<QByteArray> lines = remembered();
    const QByteArray line = lineOf(copyPath);
    if (lines.contains(line))
        return;
    // Copies that are gone are forgotten, so that the list does not grow for good.
    lines.removeIf([](const QByteArray& l) {
        const qsizetype space = l.indexOf(' ');
        return space < 0
            || !platform::fileExists(
                platform::pathFromNative(QByteArray::fromPercentEncoding(l.first(space))));
    });
    lines.append(line);
    // A list that cannot be written asks again at the next start, no worse than Later.
    platform::saveOwnFileAtomically(
        ignoredListFile(), Heading.toByteArray() + '\n' + lines.join('\n') + '\n');
}

bool isIgnored(const QString& copyPath) { return remembered().contains(lineOf(copyPath)); }

QString ignoredListFile() { return seenfiles::stateFolder() + QStringLiteral("/ignored-conflict-copies"); }

} // namespace memokura::store::conflictcopies
