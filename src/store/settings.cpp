#include "store/settings.h"

#include "platform/core/inifile.h"
#include "platform/core/readfile.h"
#include "platform/core/scan.h"
#include "platform/core/text.h"
#include "store/filecache.h"
#include "store/listcheck.h"

#include <algorithm>
#include <optional>

namespace memokura::store {

using filecache::cache;
using filecache::document;
using filecache::EncodedName;
using platform::ReadResult;
using platform::ReadStatus;

namespace {

// The stored bytes of a value up to a NUL, as the profile reader hands it over. Valid until
// the key is written.
QByteArrayView valueUpToNul(const QString& section, const QString& key)
{
    filecache::ensureCurrent();
    const EncodedName s(section), k(key);
    QByteArrayView v = document().valueView(s.view(), k.view());
    const qsizetype nul = v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    return v;
}

// The value a parse of the whole file would give, when the file's first step of reading
// settles it, as it does for the password record at its start; nothing when the value may lie
// further on (or the file cannot be read, empty then). Reading on from the start for each key
// would make a walk over every key read the file once per key.
std::optional<QByteArray> valueFromHead(const QString& section, const QString& key)
{
    const EncodedName s(section), k(key);
    QByteArray value;
    bool settled = true;
    platform::readFileUntil(iniPath(), [&](QByteArrayView head, bool whole) {
        QByteArrayView v;
        const auto found = platform::IniFile::lookupIn(head, whole, s.view(), k.view(), &v);
        if (found == platform::IniFile::Lookup::Found)
            value = v.toByteArray();
        settled = found != platform::IniFile::Lookup::NeedMore;
        return true;
    });
    if (!settled)
        return std::nullopt;
    return value;
}

template <class Value>
StoreResult putStored(const QString& section, const QString& key, Value&& value)
{
    const EncodedName s(section), k(key);
    if (!platform::IniFile::isValidSectionName(s.view()) || !platform::IniFile::isValidKeyName(k.view()))
        return filecache::refuseUnstorable(section, key);
    return filecache::put(s.view(), k.view(), std::forward<Value>(value));
}

} // namespace

QString openFailure()
{
    if (cache().loaded || cache().depth > 0)
        return readFailure();
    const ReadResult head = platform::readFileUntil(iniPath(), [](QByteArrayView, bool) { return true; });
    return head.status == ReadStatus::Failed ? head.error : QString();
}

QString readFailure()
{
    filecache::ensureCurrent();
    const filecache::Cache& s = cache();
    return s.status == ReadStatus::Failed ? s.readError : QString();
}

quint64 fileGeneration()
{
    // Inside a scope the file was checked at its start; the scope's own writes are no change.
    if (cache().depth == 0)
        filecache::ensureCurrent();
    return cache().generation;
}

QString ReadIni(const QString& section, const QString& key)
{
    // Nothing parsed yet and no command under way, as for the password record at start-up:
    // read the file only as far as the value, not tens of megabytes of memos behind it. A
    // value further on is read from the file parsed once, which serves the next reads too.
    if (!cache().loaded && cache().depth == 0) {
        if (std::optional<QByteArray> v = valueFromHead(section, key)) {
            if (const qsizetype nul = v->indexOf('\0'); nul >= 0)
                v->truncate(nul);
            return platform::trimSpaces(filecache::fromFileText(*v));
        }
    }
    return platform::trimSpaces(filecache::fromFileText(valueUpToNul(section, key)));
}

namespace {

bool isSlot(const QString& section, const QString& key)
{
    SlotPart part;
    int slot;
    return section == ListSection && parseSlotKey(key.toLatin1(), &part, &slot);
}

// The list's check follows every write of a slot's value.
StoreResult noteSlotWrite(
    StoreResult result, const QString& section, const QString& key, const QByteArray& stored)
{
    SlotPart part;
    int slot;
    if (result.ok() && section == ListSection && parseSlotKey(key.toLatin1(), &part, &slot))
        listcheck::slotWritten(part, slot, platform::trimSpaces(QByteArrayView(stored)));
    return result;
}

} // namespace

StoreResult WriteIni(const QString& section, const QString& key, const QString& value)
{
    // Cipher texts are printable ASCII: no conversion, no NUL to cut, no line break.
    const bool plain =
        platform::unitsWithin(reinterpret_cast<const char16_t*>(value.constData()), value.size(), true);
    QByteArray v = plain ? value.toLatin1() : filecache::toFileText(value);
    // The value is handed over as a C string, so it ends at a NUL.
    const qsizetype nul = plain ? -1 : v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    if (!plain && !platform::IniFile::isValidValue(v))
        return filecache::refuseUnstorable(section, key);
    const QByteArray stored = v;
    if (isSlot(section, key))
        listcheck::beforeSlotWrite();
    return noteSlotWrite(putStored(section, key, std::move(v)), section, key, stored);
}

StoreResult writeIniAscii(const QString& section, const QString& key, QByteArray value)
{
    const bool printable = std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20; });
    if (!printable)
        return WriteIni(section, key, QString::fromLatin1(value));
    const QByteArray stored = value;
    if (isSlot(section, key))
        listcheck::beforeSlotWrite();
    return noteSlotWrite(putStored(section, key, std::move(value)), section, key, stored);
}

} // namespace memokura::store
