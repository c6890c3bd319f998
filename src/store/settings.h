#pragma once
#include <QByteArray>
#include <QString>

#include "store/inipath.h"
#include "store/storeresult.h"
#include "store/storescope.h"

// The settings file's values by section and key name.
namespace memokura::store {

// Value of key in section, trimmed of spaces; empty when the file, section or key is missing,
// and when the file cannot be read (see readFailure).
QString ReadIni(const QString& section, const QString& key);

// Why the settings file, which is there, cannot be read now (not a regular file, a link to
// nothing, unreadable, too large, out of memory); empty when it reads or is missing. While it
// fails every write is refused.
QString readFailure();
// The same as far as opening the file and reading its start tells, before anything is
// parsed: what the start must know without reading the memos behind the password record.
QString openFailure();

// Brings the store up to the file and tells which of its contents it holds: the number moves
// whenever it reads contents that differ from those before (another writer's change, or a
// read after the store forgot the file), never with the program's own saves.
quint64 fileGeneration();

// Sets key in section. Outside a StoreScope the file is saved at once and the result tells
// whether the value reached the disk; inside one the write is pending and the scope reports.
StoreResult WriteIni(const QString& section, const QString& key, const QString& value);

// WriteIni of bytes that are printable ASCII, without a conversion, for the re-keyed texts
// of thousands of memos.
StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value);

} // namespace memokura::store
