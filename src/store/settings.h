#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>

namespace memokura::store {

// What became of a change: saved, or why not, in words for the user.
struct StoreResult {
    enum class Status { Saved, Failed, NoFreeSlot };
    Status status = Status::Saved;
    QString reason; // empty when saved

    static StoreResult failed(QString why) { return {Status::Failed, std::move(why)}; }
    bool ok() const { return status == Status::Saved; }
    explicit operator bool() const { return ok(); }
};

// Value of key in section, trimmed of spaces; empty when the file, section or key is missing.
QString ReadIni(const QString& section, const QString& key);

// Sets key in section. Outside a StoreScope the file is saved at once and the result tells
// whether the value reached the disk; inside one the write is pending and the scope reports.
StoreResult WriteIni(const QString& section, const QString& key, const QString& value);

// WriteIni(section, to, ReadIni(section, from)), moving the stored bytes as they are where
// that gives the same file, as it does for every value the program writes.
StoreResult copyIniValue(const QString& section, const QString& from, const QString& to);

// For walks over thousands of long cipher texts, without a conversion of each: ReadIni as the
// stored bytes, when those are ASCII and so read as themselves (false otherwise), and WriteIni
// of bytes that are printable ASCII. The view holds until the key is written or the outermost
// scope ends.
bool readIniAscii(const QString& section, const QString& key, QByteArrayView& value);
StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value);

// The settings file is Memokura.ini beside the executable unless pointed elsewhere.
// Pointing it anywhere, also at the same path again, forgets what was read before.
void setIniPath(const QString& path);
QString iniPath();

// Memokura.ini in dir, with one "/" between them also when dir is the root.
QString iniPathInDirectory(const QString& dir);

// Collects the writes of one command into one atomic save. Nested scopes join the
// outermost; reads inside see the pending writes. commit() of the outermost scope saves the
// file once; if that fails the file on disk is unchanged and the pending writes are dropped.
// A scope that ends without commit() after writing drops every pending write of the
// outermost scope, so no half-made change is saved by accident.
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
    // (saved when nothing was written). An inner scope reports saved and leaves it to the outer.
    StoreResult commit();

    // Whether a scope is open: writes may be waiting for their save.
    static bool anyOpen();

private:
    bool m_open = true;
    quint64 m_writesAtStart = 0;
};

} // namespace memokura::store
