#include "store/filecache.h"

#include "platform/core/codepage.h"
#include "platform/core/safesave.h"
#include "platform/core/scan.h"
#include "platform/core/text.h"
#include "store/wording.h"

namespace memokura::store::filecache {

using platform::FileStamp;
using platform::ReadResult;
using platform::ReadStatus;
using platform::SaveResult;

Cache& cache()
{
    static Cache c;
    return c;
}

bool isAscii(const QString& s)
{
    return platform::unitsWithin(reinterpret_cast<const char16_t*>(s.constData()), s.size(), false);
}

bool isAscii(QByteArrayView s) { return platform::bytesAreAscii(s.data(), s.size()); }

QByteArray toFileText(const QString& s) { return isAscii(s) ? s.toLatin1() : platform::cp932::encode(s); }

QString fromFileText(QByteArrayView s)
{
    return isAscii(s) ? QString::fromLatin1(s) : platform::cp932::decode(s.toByteArray());
}

EncodedName::EncodedName(const QString& name)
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

StoredBytes asRead(QByteArrayView parsed, bool plain)
{
    if (plain || platform::bytesAreAscii(parsed.data(), parsed.size(), true))
        return {platform::trimSpaces(parsed), true};
    if (const qsizetype nul = parsed.indexOf('\0'); nul >= 0)
        parsed.truncate(nul);
    const QByteArrayView v = platform::trimSpaces(parsed);
    return {v, isAscii(v)};
}

namespace {

// Every parse of the file goes through here, so that no key number outlives its parse.
void resetDocument(QByteArray bytes)
{
    Cache& c = cache();
    c.doc.reset(std::move(bytes));
    c.slotKeys[0].clear();
    c.slotKeys[1].clear();
    c.keyCountOfSlots = -1;
}

// Makes a read of the file the cache's copy, a new generation where the memos may differ.
void cacheRead(ReadResult r, qint64 readAtNs)
{
    Cache& c = cache();
    // A new stamp on the same bytes (touch, a sync client writing back what it found) is no
    // change of the memos.
    const bool same = c.loaded && c.status == r.status && (r.status != ReadStatus::Ok || c.doc.holds(r.data));
    if (!same)
        ++c.generation;
    c.loaded = true;
    c.status = r.status;
    c.readError = r.error;
    c.readErrorCode = r.errorCode;
    c.stamp = r.stamp;
    c.readAtNs = readAtNs;
    c.stampSettled = false;
    if (r.status == ReadStatus::Ok)
        c.hadFileAt = iniPath();
    resetDocument(r.status == ReadStatus::Ok ? std::move(r.data) : QByteArray());
}

void bringUpToDate()
{
    Cache& c = cache();
    if (c.depth > 0) {
        if (c.scopeChecked)
            return;
        c.scopeChecked = true;
    }
    const QString path = iniPath();
    if (c.loaded && c.status != ReadStatus::Failed) {
        const FileStamp now = platform::currentStamp(path);
        if (c.status == ReadStatus::Missing && now.size < 0)
            return;
        if (c.status == ReadStatus::Ok && now == c.stamp) {
            if (c.stampSettled || !platform::stampIsRacy(c.stamp, c.readAtNs))
                return;
            // Changed within one tick of the file clock, the stamp may not show it.
            const qint64 t = platform::wallClockNs();
            ReadResult r = platform::readWholeFile(path);
            if (r.status == ReadStatus::Ok && r.stamp == c.stamp && c.doc.holds(r.data)) {
                c.readAtNs = t;
                return;
            }
            cacheRead(std::move(r), t);
            return;
        }
    }
    const qint64 t = platform::wallClockNs();
    cacheRead(platform::readWholeFile(path), t);
}

} // namespace

void ensureCurrent()
{
    try {
        bringUpToDate();
    } catch (const std::bad_alloc&) {
        Cache& c = cache();
        resetDocument({});
        c.loaded = true;
        c.status = ReadStatus::Failed;
        c.readError = QStringLiteral("Reading %1: not enough memory").arg(iniPath());
        c.readErrorCode = ENOMEM;
    }
}

void forget()
{
    cache().loaded = false;
    resetDocument({});
}

bool goneSinceRead()
{
    const Cache& c = cache();
    return c.loaded && c.status == ReadStatus::Missing && c.hadFileAt == iniPath();
}

void makeFileAnew() { cache().hadFileAt.clear(); }

StoreResult refuseWhileGone()
{
    return StoreResult::refused(StoreResult::Status::Failed,
        QStringLiteral("Saving %1: the file is gone from there").arg(iniPath()), fileGoneText());
}

StoreResult save()
{
    Cache& c = cache();
    if (goneSinceRead()) {
        forget();
        return refuseWhileGone();
    }
    const qint64 t = platform::wallClockNs();
    // The pieces go out as they lie in memory: with thousands of memos the file is tens of
    // megabytes, which joining would copy into fresh memory first.
    SaveResult r;
    try {
        const std::vector<QByteArrayView> pieces = c.doc.pieces();
        qint64 size = 0;
        for (QByteArrayView p : pieces)
            size += p.size();
        // A file the next start would refuse to read is never written.
        if (size > platform::fileSizeLimit()) {
            forget();
            return StoreResult::failed(
                QStringLiteral("Saving %1: the file would be larger than the %2 that is read")
                    .arg(iniPath(), platform::fileSizeLimitText()),
                EFBIG);
        }
        r = platform::saveAtomically(iniPath(), pieces);
    } catch (const std::bad_alloc&) {
        r.error = QStringLiteral("Writing %1: not enough memory").arg(iniPath());
        r.errorCode = ENOMEM;
    }
    if (!r.ok) {
        forget();
        return StoreResult::failed(r.error, r.errorCode);
    }
    c.status = ReadStatus::Ok;
    c.hadFileAt = iniPath();
    c.readError.clear();
    c.stamp = r.stamp;
    c.readAtNs = t;
    c.stampSettled = r.stampSettled;
    // What was saved stays parsed as it is, changes and all: the next command reads it as is.
    c.doc.markSaved();
    StoreResult saved;
    saved.warning = r.flushError;
    saved.errorCode = r.flushError.isEmpty() ? 0 : r.errorCode;
    return saved;
}

StoreResult refuseWrite(const QString& why, int code, bool unstorable)
{
    Cache& c = cache();
    if (c.depth > 0) {
        if (!c.scopeFailed) {
            c.scopeError = why;
            c.scopeErrorCode = code;
            c.scopeUnstorable = unstorable;
        }
        c.scopeFailed = true;
    }
    return StoreResult::failed(why, code, unstorable);
}

StoreResult refuseUnstorable(const QString& section, const QString& key)
{
    return refuseWrite(
        QStringLiteral("[%1] %2: a name or value that cannot be stored in %3").arg(section, key, iniPath()),
        0, true);
}

} // namespace memokura::store::filecache
