#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "crypt/vault.h"
#include "store/memocodec.h"
#include "store/settings.h"

// Operations on every memo of the file at once: reading them all out, appending many,
// converting between the two formats and checking the whole file.
namespace memokura::store {

struct MemoText {
    QString title;
    QString body;
    bool operator==(const MemoText&) const = default;
};

struct AllMemos {
    StoreResult result; // Unreadable, naming each slot, when any value does not open
    std::vector<MemoText> memos;
};
// Every live memo in list order.
AllMemos readAllMemos(const QString& memoKey);

// Appends memos after the last live one, in one save.
StoreResult appendMemos(const std::vector<MemoText>& memos, const QString& memoKey);

// Puts memos in place of every memo of the file, in slots 0 up, under the key in force and
// its record, in one save; a vault's list check is written afresh. NoFreeSlot when they are
// more than the list holds.
StoreResult replaceAllMemos(const std::vector<MemoText>& memos, const QString& memoKey);

// Rewrites every memo of a classic file, keyed by classicKey, into the strong format under
// newPassword, record included, in one save; the new vault is kept open.
StoreResult enableVault(
    const QString& classicKey, const QString& newPassword, const crypt::vault::KdfLimits& limits);
// Rewrites every memo of the open vault into classic cipher text under password, which
// becomes the classic password, in one save. Unreadable while a value does not open or a
// text holds a character the classic format cannot store, naming each memo.
StoreResult disableVault(const QString& password);

// The password change of a vault file: a new salt and a key derived at the default cost,
// every value sealed anew, in one save. Unreadable, naming the slot, while any value does not open.
StoreResult changeVaultPassword(const QString& newPassword);

struct FileCheck {
    Format format = Format::Classic;
    std::optional<crypt::vault::KdfLimits> cost; // a vault record's
    int memos = 0;
    bool compact = true;
    QStringList problems; // one line per value that is not valid text or does not open
    // Memos above the slot whose empty title ends the list, which no list shows and the next
    // add writes over; hidingSlot is that slot (-1 when none lie there).
    int hiddenMemos = 0;
    int hidingSlot = -1;
};
FileCheck checkFile(const QString& memoKey);

// What the list's check of the open vault file finds without a value read: a check that does
// not open, and memos it has that the list no longer lists, named as checkFile names them.
// Empty for a classic file, one not opened, or one of a version before the check.
QStringList listCheckFindings();

} // namespace memokura::store
