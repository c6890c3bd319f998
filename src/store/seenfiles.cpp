#include "store/seenfiles.h"

#include <QFileInfo>
#include <QList>

#include <vector>

#include "platform/core/paths.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "store/inipath.h"
#include "store/listcheck.h"
#include "store/memocodec.h"

namespace memokura::store::seenfiles {
namespace {

// The first line of the file: what it is, and the version of its layout.
constexpr QByteArrayView Heading = "memokura seen vault files 1";

struct Entry {
    QByteArray fileId; // as the record stores it, URL-safe base64
    quint64 generation = 0;
    QString path;
};

QString where(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// One entry a line: identifier, generation and the path's bytes percent-encoded, so that no
// name can break a line or a field. Lines that do not read so are left out.
std::vector<Entry> load()
{
    std::vector<Entry> entries;
    const platform::ReadResult read = platform::readWholeFile(stateFile());
    if (read.status != platform::ReadStatus::Ok)
        return entries;
    const QList<QByteArray> lines = read.data.split('\n');
    if (lines.isEmpty() || lines[0] != Heading)
        return entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 3 || fields[0].isEmpty())
            continue;
        bool ok = false;
        const quint64 generation = fields[1].toULongLong(&ok);
        if (!ok)
            continue;
        entries.push_back(
            {fields[0], generation, platform::pathFromNative(QByteArray::fromPercentEncoding(fields[2]))});
    }
    return entries;
}

void store(const std::vector<Entry>& entries)
{
    if (!platform::makePrivateFolder(stateFolder()))
        return;
    QByteArray out = Heading.toByteArray() + '\n';
    for (const Entry& e : entries)
        out += e.fileId + ' ' + QByteArray::number(e.generation) + ' '
            + platform::nativePath(e.path).toPercentEncoding("/") + '\n';
    // Replaced whole, so that a reader sees the whole of one list or the other; readable by
    // the user alone. A file that cannot be written leaves what was remembered.
    platform::saveOwnFileAtomically(stateFile(), out);
}

QByteArray idText(const QByteArray& fileId)
{
    return fileId.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QString stateFolder() { return platform::userStateFolder(); }

QString stateFile() { return stateFolder() + QStringLiteral("/seen-vaults"); }

std::optional<quint64> generationOf(const QByteArray& fileId)
{
    const QByteArray id = idText(fileId);
    for (const Entry& e : load())
        if (e.fileId == id)
            return e.generation;
    return std::nullopt;
}

std::optional<quint64> generationAt(const QString& path)
{
    std::optional<quint64> highest;
    const QString here = where(path);
    for (const Entry& e : load())
        if (e.path == here && (!highest || e.generation > *highest))
            highest = e.generation;
    return highest;
}

void remember(const QByteArray& fileId, quint64 generation, const QString& path, bool lower)
{
    std::vector<Entry> entries = load();
    const QByteArray id = idText(fileId);
    const QString here = where(path);
    for (Entry& e : entries) {
        if (e.fileId != id)
            continue;
        if (e.path == here && (generation == e.generation || (generation < e.generation && !lower)))
            return;
        if (generation > e.generation || lower)
            e.generation = generation;
        e.path = here;
        store(entries);
        return;
    }
    entries.push_back({id, generation, here});
    store(entries);
}

void forgetPath(const QString& path)
{
    std::vector<Entry> entries = load();
    const QString here = where(path);
    std::erase_if(entries, [&](const Entry& e) { return e.path == here; });
    store(entries);
}

namespace {

// The open vault's file and the generation of its check; nothing for a classic file, one not
// opened, or a current one whose check does not open.
std::optional<std::pair<QByteArray, quint64>> openedGeneration()
{
    const crypt::vault::Vault* vault = openVault();
    if (!vault)
        return std::nullopt;
    const listcheck::Digests digests = listcheck::current();
    if (vault->record().version >= crypt::vault::Record::CurrentVersion
        && digests.state != listcheck::Digests::State::Verified)
        return std::nullopt;
    return std::pair(vault->record().fileId, digests.generation);
}

} // namespace

std::optional<OlderCopy> olderThanSeen()
{
    const auto opened = openedGeneration();
    if (!opened)
        return std::nullopt;
    if (const std::optional<quint64> seen = generationOf(opened->first); seen && *seen > opened->second)
        return OlderCopy{opened->second, *seen};
    remember(opened->first, opened->second, iniPath());
    return std::nullopt;
}

std::optional<OlderCopy> vaultSeenHere()
{
    if (const std::optional<quint64> seen = generationAt(iniPath()))
        return OlderCopy{0, *seen, true};
    return std::nullopt;
}

void goOnWithFile()
{
    if (const auto opened = openedGeneration())
        remember(opened->first, opened->second, iniPath(), true);
    else
        forgetPath(iniPath());
}

} // namespace memokura::store::seenfiles
