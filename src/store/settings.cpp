#include "store/settings.h"

#include "platform/core/codepage.h"
#include "platform/core/inifile.h"
#include "platform/core/filestamp.h"
#include "platform/core/parallel.h"
#include "platform/core/paths.h"
#include "platform/core/safesave.h"
#include "platform/core/scan.h"
#include "platform/core/text.h"
#include "store/keys.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cerrno>
#include <new>


namespace memokura::store {

using platform::FileStamp;
using platform::ReadResult;
using platform::ReadStatus;
using platform::SaveResult;

namespace {

// The parsed file, kept between calls only while its stamp proves the file unchanged.
struct Store {
    QString path;
    platform::IniFile doc;
    bool loaded = false;
    ReadStatus status = ReadStatus::Missing;
    QString readError;
    int readErrorCode = 0;
    FileStamp stamp;
    qint64 readAtNs = 0;
    bool stampSettled = false; // the stamp of our own save, which any later write moves

    int depth = 0;
    bool scopeChecked = false;
    bool scopeFailed = false;
    QString scopeError;
    int scopeErrorCode = 0;
    bool scopeUnstorable = false;
    quint64 writes = 0; // values set, so a scope can tell whether it wrote

    // The list's keys by slot, as doc numbers them (-1: missing), while doc holds
    // keyCountOfSlots keys: adding a key may give a missing one a number.
    std::vector<int> slotKeys[2];
    int keyCountOfSlots = -1;
};

// Slots beyond this are looked up by name each time, so that no scan of a hand-edited
// number makes a table of it.
constexpr int CachedSlots = 1 << 20;

Store& store()
{
    static Store s;
    return s;
}

using platform::unitsWithin;

bool isAscii(const QString& s)
{
    return unitsWithin(reinterpret_cast<const char16_t*>(s.constData()), s.size(), false);
}

bool isAscii(QByteArrayView s) { return platform::bytesAreAscii(s.data(), s.size()); }

// ASCII is the same in the code page, and everything the program stores is ASCII.
QByteArray toFileText(const QString& s) { return isAscii(s) ? s.toLatin1() : platform::cp932::encode(s); }
// A section or key name in the file's code page, on the stack when it is short ASCII, as the
// program's names are: reads of every memo look up tens of thousands of them.
class FileName {
public:
    explicit FileName(const QString& name)
    {
        if (name.size() <= qsizetype(sizeof m_short) && isAscii(name)) {
            const char16_t* p = reinterpret_cast<const char16_t*>(name.constData());
            for (qsizetype i = 0; i < name.size(); ++i)
                m_short[i] = char(p[i]);
            m_view = QByteArrayView(m_short, name.size());
        } else {
            m_long = toFileText(name);
            m_view = m_long;
        }
    }
    FileName(const FileName&) = delete;
    FileName& operator=(const FileName&) = delete;
    QByteArrayView view() const { return m_view; }

private:
    char m_short[32];
    QByteArray m_long;
    QByteArrayView m_view;
};

QString fromFileText(QByteArrayView s)
{
    return isAscii(s) ? QString::fromLatin1(s) : platform::cp932::decode(s.toByteArray());
}

// Every parse of the file goes through here, so that no key number outlives its parse.
void resetDocument(QByteArray bytes)
{
    Store& s = store();
    s.doc.reset(std::move(bytes));
    s.slotKeys[0].clear();
    s.slotKeys[1].clear();
    s.keyCountOfSlots = -1;
}

void dropCache()
{
    store().loaded = false;
    resetDocument({});
}

void adopt(ReadResult r, qint64 readAtNs)
{
    Store& s = store();
    s.loaded = true;
    s.status = r.status;
    s.readError = r.error;
    s.readErrorCode = r.errorCode;
    s.stamp = r.stamp;
    s.readAtNs = readAtNs;
    s.stampSettled = false;
    resetDocument(r.status == ReadStatus::Ok ? std::move(r.data) : QByteArray());
}

// Brings the cache up to the file on disk; inside a scope only at its first access.
void ensureCurrent()
{
    Store& s = store();
    if (s.depth > 0) {
        if (s.scopeChecked)
            return;
        s.scopeChecked = true;
    }
    const QString path = iniPath();
    if (s.loaded && s.status != ReadStatus::Failed) {
        const FileStamp now = platform::currentStamp(path);
        if (s.status == ReadStatus::Missing && now.size < 0)
            return;
        if (s.status == ReadStatus::Ok && now == s.stamp) {
            if (s.stampSettled || !platform::stampIsRacy(s.stamp, s.readAtNs))
                return;
            // Changed within one tick of the file clock, the stamp may not show it.
            const qint64 t = platform::wallClockNs();
            ReadResult r = platform::readWholeFile(path);
            if (r.status == ReadStatus::Ok && r.stamp == s.stamp && s.doc.holds(r.data)) {
                s.readAtNs = t;
                return;
            }
            adopt(std::move(r), t);
            return;
        }
    }
    const qint64 t = platform::wallClockNs();
    adopt(platform::readWholeFile(path), t);
}

// ensureCurrent, with a parse that runs out of memory taken as a file that cannot be read.
void ensureCurrentOrFail()
{
    try {
        ensureCurrent();
    } catch (const std::bad_alloc&) {
        Store& s = store();
        resetDocument({});
        s.loaded = true;
        s.status = ReadStatus::Failed;
        s.readError = QStringLiteral("Reading %1: not enough memory").arg(iniPath());
        s.readErrorCode = ENOMEM;
    }
}

platform::IniFile& document() { return store().doc; }

StoreResult saveNow()
{
    Store& s = store();
    const qint64 t = platform::wallClockNs();
    // The pieces go out as they lie in memory: with thousands of memos the file is tens of
    // megabytes, which joining would copy into fresh memory first.
    SaveResult r;
    try {
        r = platform::saveAtomically(iniPath(), s.doc.pieces());
    } catch (const std::bad_alloc&) {
        r.error = QStringLiteral("Writing %1: not enough memory").arg(iniPath());
        r.errorCode = ENOMEM;
    }
    if (!r.ok) {
        dropCache();
        return StoreResult::failed(r.error, r.errorCode);
    }
    s.status = ReadStatus::Ok;
    s.readError.clear();
    s.stamp = r.stamp;
    s.readAtNs = t;
    s.stampSettled = r.stampSettled;
    // What was saved stays parsed as it is, changes and all: the next command reads it as is.
    s.doc.markSaved();
    StoreResult saved;
    saved.warning = r.flushError;
    saved.errorCode = r.flushError.isEmpty() ? 0 : r.errorCode;
    return saved;
}

StoreResult refuseWrite(const QString& why, int code, bool unstorable = false)
{
    Store& s = store();
    if (s.depth > 0) {
        if (!s.scopeFailed) {
            s.scopeError = why;
            s.scopeErrorCode = code;
            s.scopeUnstorable = unstorable;
        }
        s.scopeFailed = true;
    }
    return StoreResult::failed(why, code, unstorable);
}

StoreResult refuseUnstorable(const QString& section, const QString& key)
{
    return refuseWrite(QStringLiteral("[%1] %2: a name or value that cannot be stored in %3")
                           .arg(section, key, iniPath()),
                       0, true);
}

// The stored bytes of a value up to a NUL, as the profile reader hands it over. Valid until
// the key is written.
QByteArrayView valueUpToNul(const QString& section, const QString& key)
{
    ensureCurrentOrFail();
    const FileName s(section), k(key);
    QByteArrayView v = document().valueView(s.view(), k.view());
    const qsizetype nul = v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    return v;
}

// The value a parse of the whole file would give, from as much of its start as that takes.
QByteArray valueFromHead(const QString& section, const QString& key)
{
    const FileName s(section), k(key);
    QByteArray value;
    platform::readFileUntil(iniPath(), [&](QByteArrayView head, bool whole) {
        QByteArrayView v;
        const auto found = platform::IniFile::lookupIn(head, whole, s.view(), k.view(), &v);
        if (found == platform::IniFile::Lookup::Found)
            value = v.toByteArray();
        return found != platform::IniFile::Lookup::NeedMore;
    });
    return value;
}

// A value as the profile reader hands it over, from the parsed value: cut at a NUL and
// trimmed, and whether it is ASCII. One scan decides it for the usual value, which has
// neither a NUL nor a byte above 127.
struct StoredBytes {
    QByteArrayView value;
    bool ascii;
};
StoredBytes asRead(QByteArrayView parsed, bool plain = false)
{
    if (plain || platform::bytesAreAscii(parsed.data(), parsed.size(), true))
        return {platform::trimSpaces(parsed), true};
    if (const qsizetype nul = parsed.indexOf('\0'); nul >= 0)
        parsed.truncate(nul);
    const QByteArrayView v = platform::trimSpaces(parsed);
    return {v, isAscii(v)};
}

// A slot's key name, TitleN or DataN, in buffer.
QByteArrayView slotKeyName(SlotPart part, int slot, char (&buffer)[24])
{
    // By hand, not by a formatting call: walks of the list name tens of thousands of keys.
    const QByteArrayView prefix = part == SlotPart::Title ? QByteArrayView("Title") : QByteArrayView("Data");
    std::memcpy(buffer, prefix.data(), size_t(prefix.size()));
    const char* end = std::to_chars(buffer + prefix.size(), buffer + sizeof buffer, slot).ptr;
    return QByteArrayView(buffer, end - buffer);
}

constexpr QByteArrayView ListSectionName("List");

// Which slot's key a name is, as a lookup of titleKey or dataKey would match it: "Title" or
// "Data" in any letter case, then the number without leading zeros.
bool parseSlotKey(QByteArrayView name, SlotPart* part, int* slot)
{
    auto startsWith = [&](QByteArrayView lower) {
        if (name.size() <= lower.size())
            return false;
        for (qsizetype i = 0; i < lower.size(); ++i)
            if ((name[i] | 0x20) != lower[i])
                return false;
        return true;
    };
    QByteArrayView digits;
    if (startsWith("title")) {
        *part = SlotPart::Title;
        digits = name.sliced(5);
    } else if (startsWith("data")) {
        *part = SlotPart::Data;
        digits = name.sliced(4);
    } else {
        return false;
    }
    if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *slot = n;
    return true;
}

// Numbers every slot's key in one pass over the list's keys, in the order the file has them
// (a lookup by name of each would visit the key table at random); once numbered, only the
// keys added since.
void numberSlotKeys()
{
    Store& s = store();
    if (s.keyCountOfSlots < 0) {
        s.slotKeys[0].clear();
        s.slotKeys[1].clear();
    }
    s.doc.forEachKeyIn(ListSectionName, s.keyCountOfSlots, [&](int key, QByteArrayView name) {
        SlotPart part;
        int slot;
        if (!parseSlotKey(name, &part, &slot) || slot >= CachedSlots)
            return;
        std::vector<int>& numbers = s.slotKeys[part == SlotPart::Title ? 0 : 1];
        if (size_t(slot) >= numbers.size())
            numbers.resize(size_t(slot) + 1, -1);
        numbers[size_t(slot)] = key;
    });
    s.keyCountOfSlots = s.doc.keyCount();
}

// The doc's number of a slot's key; -1 when the file has no such key.
int slotKeyIndex(SlotPart part, int slot)
{
    Store& s = store();
    if (s.keyCountOfSlots != s.doc.keyCount())
        numberSlotKeys();
    if (slot < 0 || slot >= CachedSlots) {
        char buffer[24];
        return s.doc.keyIndex(ListSectionName, slotKeyName(part, slot, buffer));
    }
    const std::vector<int>& numbers = s.slotKeys[part == SlotPart::Title ? 0 : 1];
    return size_t(slot) < numbers.size() ? numbers[size_t(slot)] : -1;
}

QString slotKeyText(SlotPart part, int slot) { return part == SlotPart::Title ? titleKey(slot) : dataKey(slot); }

struct SlotRef {
    SlotPart part;
    int slot;
};

// Sets a value already in the file's code page and free of line breaks and NULs; a view of
// the parsed file's own bytes is kept as a view.
// Sets a value in the file's code page under names that can be stored; with slot, the names
// are that slot's key, which is then reached by its number.
template <class Value>
StoreResult putValidated(QByteArrayView section, QByteArrayView key, Value&& value, const SlotRef* slot)
{
    ensureCurrentOrFail();
    Store& st = store();
    if (st.status == ReadStatus::Failed)
        return refuseWrite(st.readError, st.readErrorCode);
    try {
        if (const int number = slot ? slotKeyIndex(slot->part, slot->slot) : -1; number >= 0)
            document().setValueAt(number, key, std::forward<Value>(value));
        else
            document().setValue(section, key, std::forward<Value>(value));
    } catch (const std::bad_alloc&) {
        // The parsed file may be half changed: it is read again before any further use.
        const StoreResult refused = refuseWrite(
            QStringLiteral("Writing %1: not enough memory").arg(iniPath()), ENOMEM);
        dropCache();
        return refused;
    }
    ++st.writes;
    return st.depth > 0 ? StoreResult() : saveNow();
}

template <class Value>
StoreResult putStored(const QString& section, const QString& key, Value&& value)
{
    const FileName s(section), k(key);
    if (!platform::IniFile::isValidSectionName(s.view()) || !platform::IniFile::isValidKeyName(k.view()))
        return refuseUnstorable(section, key);
    return putValidated(s.view(), k.view(), std::forward<Value>(value), nullptr);
}

QString joined(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.first(slash) : QStringLiteral("/");
}

QString besideProgram(const QString& programFolder)
{
    return iniPathInDirectory(programFolder.isEmpty() ? QStringLiteral("/") : programFolder);
}

} // namespace

QString iniPathInDirectory(const QString& dir)
{
    return joined(dir, QStringLiteral("Memokura.ini"));
}

void setIniPath(const QString& path)
{
    store().path = path;
    dropCache();
}

QString chooseIniPath(const IniPlaces& places)
{
    const QString beside = besideProgram(places.programFolder);
    if (places.besideExists || places.besideCreatable)
        return beside;
    QString config = places.configHome;
    if (!config.startsWith(u'/')) {
        // Without a home there is nowhere else: saves beside the program fail and say so.
        if (!places.home.startsWith(u'/'))
            return beside;
        config = joined(places.home, QStringLiteral(".config"));
    }
    return iniPathInDirectory(joined(config, QStringLiteral("memokura")));
}

QString iniPath()
{
    Store& s = store();
    if (s.path.isEmpty()) {
        IniPlaces places;
        places.programFolder = platform::executableFolder();
        const QString beside = besideProgram(places.programFolder);
        places.besideExists = platform::fileExists(beside);
        places.besideCreatable = !places.besideExists && platform::canCreateIn(folderOf(beside));
        places.configHome = platform::environmentPath("XDG_CONFIG_HOME");
        places.home = platform::homeFolder();
        s.path = chooseIniPath(places);
        // Made now: the instance lock is taken on this folder before anything is saved.
        if (s.path != beside)
            platform::makePrivateFolder(folderOf(s.path));
    }
    return s.path;
}

QString openFailure()
{
    if (store().loaded || store().depth > 0)
        return readFailure();
    const ReadResult head = platform::readFileUntil(iniPath(), [](QByteArrayView, bool) { return true; });
    return head.status == ReadStatus::Failed ? head.error : QString();
}

QString readFailure()
{
    ensureCurrentOrFail();
    const Store& s = store();
    return s.status == ReadStatus::Failed ? s.readError : QString();
}

QString ReadIni(const QString& section, const QString& key)
{
    // Nothing parsed yet and no command under way, as for the password record at start-up:
    // read the file only as far as the value, not tens of megabytes of memos behind it.
    if (!store().loaded && store().depth == 0) {
        QByteArray v = valueFromHead(section, key);
        if (const qsizetype nul = v.indexOf('\0'); nul >= 0)
            v.truncate(nul);
        return platform::trimSpaces(fromFileText(v));
    }
    return platform::trimSpaces(fromFileText(valueUpToNul(section, key)));
}

StoreResult WriteIni(const QString& section, const QString& key, const QString& value)
{
    // Cipher texts are printable ASCII: no conversion, no NUL to cut, no line break.
    const bool plain = unitsWithin(reinterpret_cast<const char16_t*>(value.constData()),
                                   value.size(), true);
    QByteArray v = plain ? value.toLatin1() : toFileText(value);
    // The value is handed over as a C string, so it ends at a NUL.
    const qsizetype nul = plain ? -1 : v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    if (!plain && !platform::IniFile::isValidValue(v))
        return refuseUnstorable(section, key);
    return putStored(section, key, std::move(v));
}

namespace {

// A slot's value as the profile reader hands it over, from its key's number (-1: missing,
// which reads empty). Only reads of the parsed file: threads may make them side by side.
StoredBytes slotAsRead(const platform::IniFile& doc, int k)
{
    return k < 0 ? asRead({}) : asRead(doc.valueViewAt(k), doc.isPlainAt(k));
}

// Where a slot's value as read (v, ASCII) may be rewritten in place, as an offset into the
// file's bytes; -1 when it may not. Only bytes that are the whole value as read qualify.
qsizetype inPlaceOffset(const platform::IniFile& doc, int k, SlotPart part, int slot, QByteArrayView v)
{
    const QByteArrayView raw = k < 0 ? QByteArrayView() : doc.valueViewAt(k);
    if (v.isEmpty() || v.data() != raw.data() || v.size() != raw.size())
        return -1;
    char buffer[24];
    return doc.writableOffsetAt(k, slotKeyName(part, slot, buffer));
}

// Bytes handed out to be rewritten in place count as a write; the callers write cipher text,
// which is printable ASCII.
char* claimInPlace(char* bytes)
{
    document().noteWrittenInPlace(true);
    ++store().writes;
    return bytes;
}

} // namespace

StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value)
{
    const bool printable = std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20; });
    if (!printable)
        return WriteIni(section, key, QString::fromLatin1(value));
    return putStored(section, key, std::move(value));
}

bool readSlotAscii(SlotPart part, int slot, QByteArrayView& value)
{
    ensureCurrentOrFail();
    const StoredBytes v = slotAsRead(document(), slotKeyIndex(part, slot));
    if (v.ascii)
        value = v.value;
    return v.ascii;
}

bool readSlotAsciiWritable(SlotPart part, int slot, QByteArrayView& value, char** writable)
{
    *writable = nullptr;
    if (store().depth == 0)
        return readSlotAscii(part, slot, value);
    ensureCurrentOrFail();
    const int k = slotKeyIndex(part, slot);
    const StoredBytes read = slotAsRead(document(), k);
    if (!read.ascii)
        return false;
    value = read.value;
    if (const qsizetype at = inPlaceOffset(document(), k, part, slot, read.value); at >= 0)
        *writable = claimSlotBytes(at);
    return true;
}

std::vector<SlotRead> readSlots(SlotPart part, bool inPlace)
{
    ensureCurrentOrFail();
    Store& s = store();
    if (s.keyCountOfSlots != s.doc.keyCount())
        numberSlotKeys();
    const std::vector<int>& numbers = s.slotKeys[part == SlotPart::Title ? 0 : 1];
    std::vector<SlotRead> reads(numbers.size());
    const platform::IniFile& doc = s.doc;
    const bool writable = inPlace && s.depth > 0;
    // Only reads of the parsed file, which threads may make side by side.
    platform::forEachOnCores(numbers.size(), 2048, [&](size_t slot) {
        SlotRead& r = reads[slot];
        const int k = numbers[slot];
        const StoredBytes v = slotAsRead(doc, k);
        r.ascii = v.ascii;
        if (!v.ascii)
            return;
        r.value = v.value;
        if (writable)
            r.inPlace = inPlaceOffset(doc, k, part, int(slot), v.value);
    });
    return reads;
}

char* claimSlotBytes(qsizetype inPlace)
{
    return claimInPlace(document().writableBytesAt(inPlace));
}

StoreResult copySlotValue(SlotPart part, int from, int to)
{
    ensureCurrentOrFail();
    const StoredBytes v = slotAsRead(document(), slotKeyIndex(part, from));
    // Only ASCII reads and writes back byte for byte; the view holds no line break or NUL.
    if (!v.ascii)
        return WriteIni(ListSection, slotKeyText(part, to), ReadIni(ListSection, slotKeyText(part, from)));
    // The list's own names, which can always be stored.
    char buffer[24];
    const SlotRef target{part, to};
    return putValidated(ListSectionName, slotKeyName(part, to, buffer), v.value, &target);
}

StoreScope::StoreScope()
{
    Store& s = store();
    if (s.depth++ == 0) {
        s.scopeChecked = false;
        s.scopeFailed = false;
        s.scopeError.clear();
        s.scopeErrorCode = 0;
        s.scopeUnstorable = false;
    }
    m_writesAtStart = s.writes;
}

StoreScope::~StoreScope()
{
    if (!m_open)
        return;
    Store& s = store();
    if (s.writes != m_writesAtStart && !s.scopeFailed) {
        s.scopeFailed = true;
        s.scopeError = QStringLiteral("the change was abandoned before it was saved");
    }
    commit();
}

bool StoreScope::anyOpen() { return store().depth > 0; }

StoreResult StoreScope::commit()
{
    if (!m_open)
        return {};
    m_open = false;
    Store& s = store();
    if (--s.depth > 0)
        return {};
    s.scopeChecked = false;
    if (s.scopeFailed) {
        dropCache();
        return StoreResult::failed(s.scopeError, s.scopeErrorCode, s.scopeUnstorable);
    }
    if (!s.loaded || !s.doc.isModified())
        return {};
    return saveNow();
}

} // namespace memokura::store
