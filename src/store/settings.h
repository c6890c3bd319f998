#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace memokura {

// Value of key in section, trimmed of spaces; empty when the file, section or key is missing.
QString ReadIni(const QString& section, const QString& key);

// Sets key in section. Outside a StoreScope the file is saved at once and the result tells
// whether the value reached the disk; inside one the write is pending and the scope reports.
bool WriteIni(const QString& section, const QString& key, const QString& value);

// WriteIni(section, to, ReadIni(section, from)), moving the stored bytes as they are where
// that gives the same file, as it does for every value the program writes.
bool copyIniValue(const QString& section, const QString& from, const QString& to);

// For walks over thousands of long cipher texts, without a conversion of each: ReadIni as the
// stored bytes, when those are ASCII and so read as themselves (false otherwise), and WriteIni
// of bytes that are printable ASCII. The view holds until the key is written or the outermost
// scope ends.
bool readIniAscii(const QString& section, const QString& key, QByteArrayView& value);
bool writeIniAscii(const QString& section, const QString& key, QByteArray value);

// The settings file is Memokura.ini beside the executable unless pointed elsewhere.
// Pointing it anywhere, also at the same path again, forgets what was read before.
void SetIniPath(const QString& path);
QString IniPath();

// Memokura.ini in dir, with one "/" between them also when dir is the root.
QString iniPathInDirectory(const QString& dir);

// Why the last save failed, for the message the window shows.
QString LastIniError();

// Collects the writes of one command into one atomic save. Nested scopes join the
// outermost; reads inside see the pending writes. When the outermost scope ends the file is
// saved once; if that fails the file on disk is unchanged and the pending writes are dropped.
// The file is read once, at the first access inside the scope, and its parsed form serves
// every read after; a scope that writes nothing saves nothing, so a scan of many keys runs
// inside a scope to cost one parse instead of one check of the file per key.
class StoreScope {
public:
    StoreScope();
    ~StoreScope();
    StoreScope(const StoreScope&) = delete;
    StoreScope& operator=(const StoreScope&) = delete;

    // Ends the scope now. For the outermost scope: whether the save reached the disk
    // (true when nothing was written). An inner scope returns true and leaves it to the outer.
    bool commit();

private:
    bool m_open = true;
};

} // namespace memokura
