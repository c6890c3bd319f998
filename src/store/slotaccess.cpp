#include "store/slotaccess.h"

#include "platform/core/oncores.h"
#include "store/filecache.h"
#include "store/listcheck.h"
#include "store/settings.h"

namespace memokura::store {

using filecache::asRead;
using filecache::cache;
using filecache::document;
using filecache::StoredBytes;

namespace {

// Slots beyond this are looked up by name each time, so that no scan of a hand-edited
// number makes a table of it.
constexpr int CachedSlots = 1 << 20;

std::vector<int>& numbersOf(SlotPart part) { return cache().slotKeys[part == SlotPart::Title ? 0 : 1]; }

// Numbers every slot's key in one pass over the list's keys, in the order the file has them
// (a lookup by name of each would visit the key table at random); once numbered, only the
// keys added since.
void numberSlotKeys()
{
    filecache::Cache& s = cache();
    if (s.keyCountOfSlots < 0) {
        s.slotKeys[0].clear();
        s.slotKeys[1].clear();
    }
    s.doc.forEachKeyIn(ListSectionBytes, s.keyCountOfSlots, [&](int key, QByteArrayView name) {
        SlotPart part;
        int slot;
        if (!parseSlotKey(name, &part, &slot) || slot >= CachedSlots)
            return;
        std::vector<int>& numbers = numbersOf(part);
        if (size_t(slot) >= numbers.size())
            numbers.resize(size_t(slot) + 1, -1);
        numbers[size_t(slot)] = key;
    });
    s.keyCountOfSlots = s.doc.keyCount();
}

void keepNumbersCurrent()
{
    if (cache().keyCountOfSlots != document().keyCount())
        numberSlotKeys();
}

// The doc's number of a slot's key; -1 when the file has no such key.
int slotKeyIndex(SlotPart part, int slot)
{
    keepNumbersCurrent();
    if (slot < 0 || slot >= CachedSlots)
        return document().keyIndex(ListSectionBytes, SlotKeyName(part, slot).view());
    const std::vector<int>& numbers = numbersOf(part);
    return size_t(slot) < numbers.size() ? numbers[size_t(slot)] : -1;
}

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
    return doc.writableOffsetAt(k, SlotKeyName(part, slot).view());
}

} // namespace

bool readSlotAscii(SlotPart part, int slot, QByteArrayView& value)
{
    filecache::ensureCurrent();
    const StoredBytes v = slotAsRead(document(), slotKeyIndex(part, slot));
    if (v.ascii)
        value = v.value;
    return v.ascii;
}

bool readSlotAsciiWritable(SlotPart part, int slot, QByteArrayView& value, char** writable)
{
    *writable = nullptr;
    if (cache().depth == 0)
        return readSlotAscii(part, slot, value);
    filecache::ensureCurrent();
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
    filecache::ensureCurrent();
    keepNumbersCurrent();
    const std::vector<int>& numbers = numbersOf(part);
    std::vector<SlotRead> reads(numbers.size());
    const platform::IniFile& doc = document();
    const bool writable = inPlace && cache().depth > 0;
    // Only reads of the parsed file, which threads may make side by side.
    platform::forEachOnCores(reads, [&](SlotRead& r) {
        const size_t slot = size_t(&r - reads.data());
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
    // Bytes handed out to be rewritten in place count as a write; the callers write cipher
    // text, which is printable ASCII.
    char* bytes = document().writableBytesAt(inPlace);
    document().noteWrittenInPlace(true);
    ++cache().writes;
    return bytes;
}

StoreResult copySlotValue(SlotPart part, int from, int to)
{
    filecache::ensureCurrent();
    listcheck::beforeSlotWrite();
    const StoredBytes v = slotAsRead(document(), slotKeyIndex(part, from));
    // Only ASCII reads and writes back byte for byte; the view holds no line break or NUL.
    if (!v.ascii)
        return WriteIni(ListSection, slotKey(part, to), ReadIni(ListSection, slotKey(part, from)));
    // The list's own names, which can always be stored.
    StoreResult result = filecache::putAt(
        ListSectionBytes, SlotKeyName(part, to).view(), v.value, [&] { return slotKeyIndex(part, to); });
    if (result.ok())
        listcheck::slotCopied(part, from, to);
    return result;
}

} // namespace memokura::store
