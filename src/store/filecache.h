#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/filestamp.h"
#include "platform/core/inifile.h"
#include "platform/core/readfile.h"
#include "store/inipath.h"
#include "store/storeresult.h"

// The store's parsed copy of the settings file, inside the store only: kept between calls
// while its stamp proves the file unchanged, read once per scope, saved in one piece. The
// reads and writes by name (settings.cpp), by slot (slotaccess.cpp) and the scope
// (storescope.cpp) all go through it.
namespace memokura::store::filecache {

struct Cache {
    platform::IniFile doc;
    bool loaded = false;
    platform::ReadStatus status = platform::ReadStatus::Missing;
    QString readError;
    int readErrorCode = 0;
    platform::FileStamp stamp;
    qint64 readAtNs = 0;
    bool stampSettled = false; // the stamp of our own save, which any later write moves
    // Counts the contents read that differ from what was held: another writer's change, not
    // one of our own saves.
    quint64 generation = 0;
    // The path whose file this run has read or written: once it is gone from there, what this
    // run would write is not the file it knew.
    QString hadFileAt;

    // The open StoreScope: how deep, whether the file was checked in it, and its first refusal.
    int depth = 0;
    bool scopeChecked = false;
    bool scopeFailed = false;
    QString scopeError;
    int scopeErrorCode = 0;
    bool scopeUnstorable = false;
    quint64 writes = 0; // values set, so a scope can tell whether it wrote

    // The list's keys by slot, as doc numbers them (-1: missing), while doc holds
    // keyCountOfSlots keys: adding a key may give a missing one a number. Kept by slotaccess.
    std::vector<int> slotKeys[2];
    int keyCountOfSlots = -1;
};

Cache& cache();
inline platform::IniFile& document() { return cache().doc; }

// Brings the cache up to the file on disk (inside a scope only at its first access); a parse
// that runs out of memory is taken as a file that cannot be read.
void ensureCurrent();
// Forgets what was read: the next access reads the file again.
void forget();
// Saves the parsed file as it is now.
StoreResult save();
// Whether the file this run read or wrote was found gone at the last look (moved away, or
// deleted by a sync client before its new copy comes): nothing is written until it is back,
// since a new file would hold no password record and the returning copy would drop the change.
bool goneSinceRead();
StoreResult refuseWhileGone();
// A first run makes the file anew, with its record, wherever a file this run knew has gone.
void makeFileAnew();

// A refused write; inside a scope the scope fails with the first one.
StoreResult refuseWrite(const QString& why, int code, bool unstorable = false);
StoreResult refuseUnstorable(const QString& section, const QString& key);

bool isAscii(const QString& s);
bool isAscii(QByteArrayView s);
// ASCII is the same in the code page, and everything the program stores is ASCII.
QByteArray toFileText(const QString& s);
QString fromFileText(QByteArrayView s);

// A section or key name in the file's code page, on the stack when it is short ASCII, as the
// program's names are: reads of every memo look up tens of thousands of them.
class EncodedName {
public:
    explicit EncodedName(const QString& name);
    EncodedName(const EncodedName&) = delete;
    EncodedName& operator=(const EncodedName&) = delete;
    QByteArrayView view() const { return m_view; }

private:
    char m_short[32];
    QByteArray m_long;
    QByteArrayView m_view;
};

// A value as the profile reader hands it over, from the parsed value: cut at a NUL and
// trimmed, and whether it is ASCII. One scan decides it for the usual value, which has
// neither a NUL nor a byte above 127.
struct StoredBytes {
    QByteArrayView value;
    bool ascii;
};
StoredBytes asRead(QByteArrayView parsed, bool plain = false);

// Sets a value in the file's code page, free of line breaks and NULs, under names that can be
// stored; a view of the parsed file's own bytes is kept as a view. keyNumber() gives the
// doc's number of that key once the file is current, or -1 to find it by name. Saved at once
// outside a scope.
template <class Value, class KeyNumber>
StoreResult putAt(QByteArrayView section, QByteArrayView key, Value&& value, KeyNumber&& keyNumber)
{
    ensureCurrent();
    Cache& c = cache();
    if (c.status == platform::ReadStatus::Failed)
        return refuseWrite(c.readError, c.readErrorCode);
    try {
        if (const int number = keyNumber(); number >= 0)
            c.doc.setValueAt(number, key, std::forward<Value>(value));
        else
            c.doc.setValue(section, key, std::forward<Value>(value));
    } catch (const std::bad_alloc&) {
        // The parsed file may be half changed: it is read again before any further use.
        const StoreResult refused =
            refuseWrite(QStringLiteral("Writing %1: not enough memory").arg(iniPath()), ENOMEM);
        forget();
        return refused;
    }
    ++c.writes;
    return c.depth > 0 ? StoreResult() : save();
}

template <class Value>
StoreResult put(QByteArrayView section, QByteArrayView key, Value&& value)
{
    return putAt(section, key, std::forward<Value>(value), [] { return -1; });
}

} // namespace memokura::store::filecache
