#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

namespace memokura::store {

// What became of a change: saved, or why not.
struct StoreResult {
    // Saved: the file holds the change. Failed: it holds none of it. Conflict: the file was
    // found holding what the command was to create (another program wrote it meanwhile).
    // Unreadable: refused before writing, because a stored value does not open.
    enum class Status { Saved, Failed, NoFreeSlot, Conflict, Unreadable };
    Status status = Status::Saved;
    QString reason; // empty when saved; technical words
    int errorCode = 0;        // the errno of a failed read or save, 0 when there is none
    bool unstorable = false;  // a name or value the file cannot hold
    // When saved: the folder would not flush, so the change may not survive a crash.
    QString warning;

    static StoreResult failed(QString why, int code = 0, bool unstorable = false)
    {
        return {Status::Failed, std::move(why), code, unstorable};
    }
    bool ok() const { return status == Status::Saved; }
    explicit operator bool() const { return ok(); }
};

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

// Sets key in section. Outside a StoreScope the file is saved at once and the result tells
// whether the value reached the disk; inside one the write is pending and the scope reports.
StoreResult WriteIni(const QString& section, const QString& key, const QString& value);

// WriteIni of bytes that are printable ASCII, without a conversion, for the re-keyed texts
// of thousands of memos.
StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value);

// The list's slots by number: slot N's title or body, the keys TitleN and DataN of the List
// section. Each key is found by name once per parse and reached by number after, for walks
// over tens of thousands of slots that a table of names would visit at random.
enum class SlotPart { Title, Data };
// ReadIni of the slot's key as its stored bytes, when those are ASCII and so read as
// themselves (false otherwise). The view holds until the key is written or the outermost
// scope ends.
bool readSlotAscii(SlotPart part, int slot, QByteArrayView& value);
// readSlotAscii, and inside a scope, for re-keying thousands of values where they lie, in
// *writable the value's bytes when a value as long can replace them in place (null
// otherwise). Once they are given it counts as a write: what they hold at commit is saved.
// Only printable ASCII may be written there, as cipher text is.
bool readSlotAsciiWritable(SlotPart part, int slot, QByteArrayView& value, char** writable);
// readSlotAscii of every slot of a part from 0 up to the last whose key the file has, read
// side by side on the processor's cores: a walk over tens of thousands of slots would wait on
// memory at each one. Entry N is slot N. With inPlace, inside a scope, inPlace is where
// readSlotAsciiWritable would give the bytes writable (-1 where it would not); they are taken
// with claimSlotBytes. Nothing may be written between the read and the use of its entries.
struct SlotRead {
    QByteArrayView value; // when ascii; holds as readSlotAscii's view does
    qsizetype inPlace = -1;
    bool ascii = false;
};
std::vector<SlotRead> readSlots(SlotPart part, bool inPlace);
// The writable bytes of a SlotRead, which then count as written, as readSlotAsciiWritable's do.
char* claimSlotBytes(qsizetype inPlace);
// WriteIni(to's key, ReadIni(from's key)), moving the stored bytes as they are where that
// gives the same file, as it does for every value the program writes.
StoreResult copySlotValue(SlotPart part, int from, int to);

// Pointing the settings file anywhere, also at the same path again, forgets what was read
// before.
void setIniPath(const QString& path);
// Where the settings file is unless pointed elsewhere: see chooseIniPath, with the places as
// the system reports them; a folder in the config home is made when it is chosen.
QString iniPath();

// What decides where the settings file lies.
struct IniPlaces {
    QString programFolder;        // of the executable
    bool besideExists = false;    // Memokura.ini is in it
    bool besideCreatable = false; // this user may create files in it
    QString configHome;           // $XDG_CONFIG_HOME
    QString home;
};
// Memokura.ini beside the executable when it is there or can be made there, as a portable
// copy has it; otherwise memokura/Memokura.ini in the config home ($XDG_CONFIG_HOME, or
// ~/.config when that is unset or not absolute), as a program installed under /usr needs.
QString chooseIniPath(const IniPlaces& places);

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
