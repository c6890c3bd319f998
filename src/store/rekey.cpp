#include "store/rekey.h"

#include "crypt/modcrypt.h"
#include "platform/core/oncores.h"
#include "platform/core/process.h"
#include "store/keys.h"
#include "store/memos.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/wholefile.h"

#include <memory>
#include <vector>

namespace memokura::store {
namespace {

// Memos whose re-keyed texts are copies, read, re-keyed and written back at a time; memos
// re-keyed in place cost no memory, so they all go in one batch, which the threads share.
constexpr size_t BatchMemos = 1024;

// What only a text that is not re-keyed in place needs.
struct RekeyedCopy {
    QString text; // as read, when the stored bytes are not ASCII
    QByteArray rekeyed;
    bool keepsStored = false; // rekeyed is the stored text itself (text, when not ASCII)
};

// One stored text to re-key: its bytes in the store when they are ASCII, else the text as
// read. Small, since a password change holds one for each of tens of thousands of texts.
struct TextToRekey {
    QByteArrayView bytes;
    char* inPlace = nullptr; // the stored bytes themselves, to be re-keyed where they lie
    std::unique_ptr<RekeyedCopy> copy;
    bool title = false;
    bool ascii = false;
    bool rekeyedInPlace = false;
};

// With inPlace, the stored bytes are also made writable where they can be.
TextToRekey readStored(SlotPart part, int slot, bool inPlace)
{
    TextToRekey s;
    s.ascii =
        inPlace ? readSlotAsciiWritable(part, slot, s.bytes, &s.inPlace) : readSlotAscii(part, slot, s.bytes);
    if (!s.ascii)
        s.copy = std::make_unique<RekeyedCopy>(RekeyedCopy{ReadIni(ListSection, slotKey(part, slot)), {}});
    return s;
}

// readStored with inPlace, from the slots as read side by side before the walk.
TextToRekey readStored(const std::vector<SlotRead>& reads, SlotPart part, int slot)
{
    if (size_t(slot) >= reads.size())
        return readStored(part, slot, true);
    const SlotRead& read = reads[size_t(slot)];
    TextToRekey s;
    s.ascii = read.ascii;
    if (!s.ascii) {
        s.copy = std::make_unique<RekeyedCopy>(RekeyedCopy{ReadIni(ListSection, slotKey(part, slot)), {}});
        return s;
    }
    s.bytes = read.value;
    if (read.inPlace >= 0)
        s.inPlace = claimSlotBytes(read.inPlace);
    return s;
}

// The re-keyed text as a copy, for a text that is not re-keyed where it lies.
void rekeyCopy(TextToRekey& s, const QString& oldKey, const QString& newKey)
{
    if (!s.copy)
        s.copy = std::make_unique<RekeyedCopy>();
    s.copy->rekeyed = s.ascii ? crypt::rekeyAscii(s.bytes, oldKey, newKey)
                              : crypt::rekeyText(s.copy->text, oldKey, newKey).toLatin1();
}

// Re-keys every text on the processor's cores: with thousands of memos this is millions of
// characters, while the store itself is only touched from this thread.
void rekeyAll(std::vector<TextToRekey>& texts, const QString& oldKey, const QString& newKey)
{
    // Read once here: the threads then allocate nothing for a text re-keyed in place.
    const crypt::PreparedKey oldCodes(oldKey), newCodes(newKey);
    platform::forEachOnCores(
        texts,
        [&](TextToRekey& s) {
            if (s.inPlace)
                s.rekeyedInPlace = crypt::rekeyAsciiInPlace(s.inPlace, s.bytes.size(), oldCodes, newCodes);
            if (!s.rekeyedInPlace)
                rekeyCopy(s, oldKey, newKey);
            // A live title that re-keys to nothing (a hand edit that opens to no text) would end
            // the list at its slot and hide every memo after it: its stored text stays as it is.
            if (s.title && !s.rekeyedInPlace && s.copy->rekeyed.isEmpty()) {
                s.copy->keepsStored = true;
                if (s.ascii)
                    s.copy->rekeyed = s.bytes.toByteArray();
            }
        },
        RekeyThreads);
}

} // namespace

StoreResult changePassword(const QString& oldKey, const QString& newKey)
{
    if (fileFormat() == Format::Vault)
        return changeVaultPassword(newKey);
    const QString& list = ListSection;
    StoreScope change;
    // The record names the password the memos are under; re-keying them from any other would
    // lose every one of them.
    if (const std::optional<QString> stored = storedPassword(); stored && *stored != oldKey)
        return {StoreResult::Status::Conflict,
            QStringLiteral("the stored password is not the password in force")};
    // Every slot is read side by side first, for the memos that stay in their slots: a write
    // in between (a batch of copies) goes to a slot below, which leaves the lines of the slots
    // still to come as they were read.
    const std::vector<SlotRead> titles = readSlots(SlotPart::Title, true);
    const std::vector<SlotRead> bodies = readSlots(SlotPart::Data, true);
    int w = 0;
    std::vector<TextToRekey> texts; // title and body of each live memo of the batch
    for (WalkEnd walked{0, false}; !walked.atEnd;) {
        texts.clear();
        size_t copies = 0;
        walked = walkSlots(
            walked.next,
            [&](const WalkedSlot& slot) {
                if (slot.state == SlotState::Deleted)
                    return true;
                // A memo that stays in its slot is re-keyed over its own bytes, which no other
                // text of the batch reads: no copy of the list is made.
                const int r = slot.slot;
                const bool stays = w + int(texts.size() / 2) == r;
                TextToRekey t =
                    stays ? readStored(titles, SlotPart::Title, r) : readStored(SlotPart::Title, r, false);
                t.title = true;
                TextToRekey b =
                    stays ? readStored(bodies, SlotPart::Data, r) : readStored(SlotPart::Data, r, false);
                copies += (t.inPlace ? 0 : 1) + (b.inPlace ? 0 : 1);
                texts.push_back(std::move(t));
                texts.push_back(std::move(b));
                return copies < 2 * BatchMemos;
            },
            &titles);
        rekeyAll(texts, oldKey, newKey);
        // Every slot written lies below every slot still to be read, since w never passes r;
        // the batch's views are all used before its first write.
        for (size_t i = 0; i < texts.size(); i += 2, ++w) {
            TextToRekey& t = texts[i];
            if (!t.rekeyedInPlace && t.copy->keepsStored && !t.ascii)
                WriteIni(list, titleKey(w), t.copy->text);
            else if (!t.rekeyedInPlace)
                writeIniAscii(list, titleKey(w), std::move(t.copy->rekeyed));
            if (!texts[i + 1].rekeyedInPlace)
                writeIniAscii(list, dataKey(w), std::move(texts[i + 1].copy->rekeyed));
        }
    }
    // A list with a gap leaves copies under the old password from w up; none may survive.
    retireSlotsFrom(w);
    writePasswordRecord(newKey);
    const StoreResult saved = change.commit();
    // Copies re-keyed on the threads sit in those threads' heaps, and the texts they replaced
    // were freed here: no list reload follows a password change to hand either back.
    platform::releaseFreeMemory();
    return saved;
}

} // namespace memokura::store
