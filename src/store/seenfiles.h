#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// What this machine remembers of the vault files its user has opened or written: for each
// file, by its file identifier, the highest generation of its list check, and the path it was
// last at. The file alone cannot show that it was replaced whole by an older copy of itself;
// this can, on the machines that saw the later one. Kept in the user's state folder
// (platform::userStateFolder: ~/.local/state/memokura, %LOCALAPPDATA%\Memokura), readable by the user alone,
// and holding nothing secret: identifiers, numbers and paths that the files themselves show.
namespace memokura::store::seenfiles {

// The folder and the file within it.
QString stateFolder();
QString stateFile();

// The generation remembered for the file; nothing when this machine has not seen it.
std::optional<quint64> generationOf(const QByteArray& fileId);
// The highest generation remembered for any vault file last seen at path.
std::optional<quint64> generationAt(const QString& path);

// Remembers generation for the file at path when it is higher than the one remembered, or
// with lower set, whatever it is (an older copy the user chose to go on with).
void remember(const QByteArray& fileId, quint64 generation, const QString& path, bool lower = false);
// Forgets every vault file last seen at path: the user chose to start afresh there.
void forgetPath(const QString& path);

// A file older than what this machine has seen of it: the generation of its check (0 for a
// file of a version before generations, and for a file without a record) and the one
// remembered.
struct OlderCopy {
    quint64 file = 0;
    quint64 seen = 0;
    bool recordGone = false; // a first run's file where a vault was
};
// After the store opened the file in force: the copy when this machine has seen a later one
// of it; otherwise nothing, and the file's generation is remembered as opened. A check that
// does not open tells no generation, and is reported as what it is.
std::optional<OlderCopy> olderThanSeen();
// Before a first run on the file in force: the vault this path held here, when it held one.
std::optional<OlderCopy> vaultSeenHere();
// The user goes on with the file as it is: what is remembered follows it (an older copy's
// generation, or nothing for a path where a first run starts afresh).
void goOnWithFile();

} // namespace memokura::store::seenfiles
