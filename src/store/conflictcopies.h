#pragma once
#include <QString>
#include <QStringList>

// The copies of the settings file that a sync client keeps beside it when two machines changed
// it before they saw each other's change, and those the user chose to leave alone.
namespace memokura::store::conflictcopies {

// Whether name is such a copy of the file named fileName ("Memokura.ini"): Syncthing's
// "Memokura.sync-conflict-20270104-101500-ABCDEFG.ini", Nextcloud's
// "Memokura (conflicted copy 2027-01-04 101500).ini" or Dropbox's
// "Memokura (host's conflicted copy 2027-01-04).ini".
bool isConflictCopyName(const QString& name, const QString& fileName);

// The conflict copies beside the file at path, as paths, in name order.
QStringList copiesBeside(const QString& path);

// The user chose to leave the copy at path alone: remembered by its name and its stamp in the
// state folder, so that the same copy is not asked about again, a later one of that name is.
void ignore(const QString& copyPath);
bool isIgnored(const QString& copyPath);

// The file in the state folder that remembers them.
QString ignoredListFile();

} // namespace memokura::store::conflictcopies
