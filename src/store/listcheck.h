#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "crypt/vault.h"
#include "platform/core/oncores.h"
#include "store/keys.h"
#include "store/storeresult.h"

// The keyed check of a vault file's list: what each slot's title and body must be, in slot
// order, so that a value moved to another slot, copied over another, put back from an older
// save or cut off the end is found. It follows every write of a store operation and is
// renewed by the operation's save; a write outside an operation is not taken into it.
namespace memokura::store::listcheck {

// A slot the check has a memo in that the list does not list.
struct UnlistedMemo {
    int slot;
    bool markedDeleted; // below the list's end; otherwise past it
};

class Digests {
public:
    enum class State {
        None, // a classic file, a vault file of the first version, or no key open
        Verified, // the check opened under the open vault's key
        Broken, // a vault file whose check is missing or does not open
    };
    State state = State::None;
    quint64 generation = 0; // of a Verified check of the current version

    // Whether stored is the value the check has for the slot; always with None.
    bool fits(SlotPart part, int slot, QByteArrayView stored) const;
    // The slots the check covers.
    int slotCount() const;
    // In slot order; none unless Verified.
    std::vector<UnlistedMemo> unlistedMemos() const;

private:
    friend Digests current();
    friend class Opening;
    static Digests opened(const crypt::vault::Vault& vault, const QString& check);
    friend void slotWritten(SlotPart, int, QByteArrayView);
    friend void slotCopied(SlotPart, int, int);
    friend QByteArray digestsOfList();
    QByteArray m_bytes; // two digests a slot, title first
};

// The check as the operation under way has it, or as the file holds it.
Digests current();

// current() for a caller with other work to do before it needs the check, such as the walk
// of the list at start-up: the store is read at once, and the check's decoding and MAC, most
// of a vault start-up's own serial work, run on a thread of their own until take(). The
// vault must stay open until then.
class Opening {
public:
    // What an opened check came from, so that the same is not opened twice: the file's
    // generation, which moves with every read of other contents, a hash of the check's text,
    // which moves with any change of it in this run, and the vault.
    struct OpenedFrom {
        quint64 fileGeneration = 0;
        size_t textHash = 0;
        QByteArray fileId, verifier;
        bool operator==(const OpenedFrom&) const = default;
    };

    Opening();
    ~Opening();
    Opening(Opening&&) noexcept;
    Opening& operator=(Opening&&) noexcept;
    Digests take();

private:
    std::optional<Digests> m_ready;
    std::unique_ptr<platform::OnTheSide<Digests>> m_aside;
    std::optional<OpenedFrom> m_from; // what the thread opens it from
};

// Told by the store before each write of a slot's value, so that the check is compared with
// the list as the operation found it.
void beforeSlotWrite();

// Told by the store of each write of a slot's value and each copy of one slot's value to
// another, inside a scope.
void slotWritten(SlotPart part, int slot, QByteArrayView stored);
void slotCopied(SlotPart part, int from, int to);

// Writes the check of every slot as it now stands, under vault: for an operation that has
// just written every value afresh under that key (a new key, the first vault save). Refused
// when a live value does not open under it.
StoreResult writeFresh(const crypt::vault::Vault& vault);

// The check as the file holds it, its pieces joined; and written in pieces, any left over
// from a longer one emptied (clear: all of them, for a file turned classic).
QString storedCheck();
void storeCheck(const QString& check);
// The record version the stored check was made for, as far as it can be told without a key:
// 0 when there is none.
int storedCheckVersion();

// Called by the outermost scope before it saves: writes the renewed check, or upgrades a file
// of the first version to the current one; a refusal (the file's own check does not open, a
// memo it has is no longer listed) stops the save of a written slot.
StoreResult beforeSave();
// Called once the outermost scope is done, saved or not.
void endScope(bool saved);

} // namespace memokura::store::listcheck
