#include "store/settings.h"

#include "platform/core/codepage.h"
#include "platform/core/inifile.h"
#include "platform/core/safesave.h"
#include "platform/core/text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    FileStamp stamp;
    qint64 readAtNs = 0;
    bool stampSettled = false; // the stamp of our own save, which any later write moves

    int depth = 0;
    bool scopeChecked = false;
    bool scopeFailed = false;
    QString scopeError;
    quint64 writes = 0; // values set, so a scope can tell whether it wrote
};

Store& store()
{
    static Store s;
    return s;
}

// Whether every unit is ASCII, and with printableOnly also none below a space, which rules
// out a NUL and line breaks. Sixteen bytes at a time: stored values are long cipher texts.
bool unitsWithin(const char16_t* p, qsizetype n, bool printableOnly)
{
    const char16_t low = printableOnly ? 0x20 : 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // u - low < 0x80 - low, compared as signed after moving the range to the bottom.
    const __m128i shift = _mm_set1_epi16(short(0x8000 - low));
    const __m128i limit = _mm_set1_epi16(short(0x8000 + 0x80 - low - 0x10000 - 1));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_add_epi16(v, shift), limit)))
            return false;
    }
#endif
    for (; i < n; ++i)
        if (p[i] >= 0x80 || p[i] < low)
            return false;
    return true;
}

bool isAscii(const QString& s)
{
    return unitsWithin(reinterpret_cast<const char16_t*>(s.constData()), s.size(), false);
}

bool isAscii(QByteArrayView s)
{
    const char* p = s.data();
    const qsizetype n = s.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
            return false;
#endif
    for (; i < n; ++i)
        if (uchar(p[i]) >= 0x80)
            return false;
    return true;
}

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

void dropCache()
{
    Store& s = store();
    s.loaded = false;
    s.doc.reset({});
}

void adopt(ReadResult r, qint64 readAtNs)
{
    Store& s = store();
    s.loaded = true;
    s.status = r.status;
    s.readError = r.error;
    s.stamp = r.stamp;
    s.readAtNs = readAtNs;
    s.stampSettled = false;
    s.doc.reset(r.status == ReadStatus::Ok ? std::move(r.data) : QByteArray());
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

platform::IniFile& document() { return store().doc; }

StoreResult saveNow()
{
    Store& s = store();
    const qint64 t = platform::wallClockNs();
    // The pieces go out as they lie in memory: with thousands of memos the file is tens of
    // megabytes, which joining would copy into fresh memory first.
    const SaveResult r = platform::saveAtomically(iniPath(), s.doc.pieces());
    if (!r.ok) {
        dropCache();
        return StoreResult::failed(r.error);
    }
    s.status = ReadStatus::Ok;
    s.readError.clear();
    s.stamp = r.stamp;
    s.readAtNs = t;
    s.stampSettled = r.stampSettled;
    // What was saved stays parsed as it is, changes and all: the next command reads it as is.
    s.doc.markSaved();
    return {};
}

StoreResult refuseWrite(const QString& why)
{
    Store& s = store();
    if (s.depth > 0) {
        if (!s.scopeFailed)
            s.scopeError = why;
        s.scopeFailed = true;
    }
    return StoreResult::failed(why);
}

StoreResult refuseUnstorable(const QString& section, const QString& key)
{
    return refuseWrite(QStringLiteral("[%1] %2: a name or value that cannot be stored in %3")
                           .arg(section, key, iniPath()));
}

// The stored bytes of a value up to a NUL, as the profile reader hands it over. Valid until
// the key is written.
QByteArrayView valueUpToNul(const QString& section, const QString& key)
{
    ensureCurrent();
    const FileName s(section), k(key);
    QByteArrayView v = document().valueView(s.view(), k.view());
    const qsizetype nul = v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    return v;
}

QByteArrayView storedValue(const QString& section, const QString& key)
{
    return platform::trimSpaces(valueUpToNul(section, key));
}

// Sets a value already in the file's code page and free of line breaks and NULs.
StoreResult putStored(const QString& section, const QString& key, QByteArray value)
{
    const QByteArray s = toFileText(section), k = toFileText(key);
    if (!platform::IniFile::isValidSectionName(s) || !platform::IniFile::isValidKeyName(k))
        return refuseUnstorable(section, key);
    ensureCurrent();
    Store& st = store();
    if (st.status == ReadStatus::Failed)
        return refuseWrite(st.readError);
    document().setValue(s, k, std::move(value));
    ++st.writes;
    return st.depth > 0 ? StoreResult() : saveNow();
}

} // namespace

QString iniPathInDirectory(const QString& dir)
{
    return dir.endsWith(u'/') ? dir + QStringLiteral("Memokura.ini")
                              : dir + QStringLiteral("/Memokura.ini");
}

void setIniPath(const QString& path)
{
    store().path = path;
    dropCache();
}

QString iniPath()
{
    Store& s = store();
    if (s.path.isEmpty()) {
        const QString dir = QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
        s.path = iniPathInDirectory(dir.isEmpty() ? QStringLiteral("/") : dir);
    }
    return s.path;
}

QString ReadIni(const QString& section, const QString& key)
{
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

bool readIniAscii(const QString& section, const QString& key, QByteArrayView& value)
{
    const QByteArrayView v = storedValue(section, key);
    if (!isAscii(v))
        return false;
    value = v;
    return true;
}

StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value)
{
    const bool printable = std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20; });
    if (!printable)
        return WriteIni(section, key, QString::fromLatin1(value));
    return putStored(section, key, std::move(value));
}

StoreResult copyIniValue(const QString& section, const QString& from, const QString& to)
{
    const QByteArrayView v = storedValue(section, from);
    // Only ASCII reads and writes back byte for byte; the view holds no line break or NUL.
    if (!isAscii(v))
        return WriteIni(section, to, ReadIni(section, from));
    return putStored(section, to, v.toByteArray());
}

StoreScope::StoreScope()
{
    Store& s = store();
    if (s.depth++ == 0) {
        s.scopeChecked = false;
        s.scopeFailed = false;
        s.scopeError.clear();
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
        return StoreResult::failed(s.scopeError);
    }
    if (!s.loaded || !s.doc.isModified())
        return {};
    return saveNow();
}

} // namespace memokura::store
