#pragma once
#include <QString>
#include <QStringList>

#include <optional>

#include "crypt/vault.h"
#include "store/settings.h"
#include "store/slotlist.h"

// The commands of the program as changes to the settings file. Each change is one atomic
// save: on failure the file is as it was, and the result says why.
namespace memokura::store {

// Whether the file holds a password record, of either format.
bool hasPasswordRecord();

// What the file's password record allows. A file without a record is a first run only while
// it holds nothing but the window's position and the settings: a record taken away from memos,
// or from anything else, is missing, never replaced by what is typed next (which for a vault
// would store the new password under the fixed record key).
struct RecordState {
    enum class Status { FirstRun, Present, Missing, Damaged };
    Status status = Status::FirstRun;
    QString why; // for Missing and Damaged: what is wrong, in words for a message
};
RecordState recordState();
// The key-derivation cost of a vault file's record; nothing for a classic file.
std::optional<crypt::vault::KdfLimits> recordCost();
// The stored password of a classic file, decrypted; nothing when the file holds no password
// record or one of the strong format, which keeps no password.
std::optional<QString> storedPassword();
// When typed is the file's password, the key the memo operations take: for a classic file the
// password; for a vault file the empty text, while the store keeps the derived key until
// closeStore(). Nothing when typed is wrong.
std::optional<QString> openStore(const QString& typed);
// Whether typed is the password in force, memoKey as openStore gave it.
bool isPasswordInForce(const QString& typed, const QString& memoKey);
// Whether the file's password record is still the one the run opened it with, memoKey as
// openStore gave it: another machine's password change, or a file replaced by one of another
// password, leaves the run's key unable to open the memos. A classic file without a record is
// read with the key as before; a vault run's file without it is Gone. NoFile: the file is
// missing or cannot be read now, so there is nothing to compare.
enum class RecordInForce { Yes, Changed, Gone, NoFile };
RecordInForce recordInForce(const QString& memoKey);
// The memo key to hold after changePassword to password has succeeded.
QString memoKeyFor(const QString& password);
// Wipes the key kept for a vault file.
void closeStore();
// Stores password as the password record.
StoreResult writePasswordRecord(const QString& password);
// The first run's record: written only while the file still holds none and can be read, in
// the same save; Conflict (and nothing written) when a record or a read failure is found.
StoreResult writeFirstPasswordRecord(const QString& password);

// Body of the memo in slot; nothing when its title or body does not open (a damaged vault
// file), so that it is neither shown nor edited as garbage.
std::optional<QString> readableBody(int slot, const QString& memoKey);

// A memo as the user picked it: its slot, and its title and body as stored when it was
// picked. Stored texts differ from one write to the next, so they tell this memo from any
// other that may come to lie in the slot, also one of the same text.
struct PickedMemo {
    int slot = -1;
    QString storedTitle;
    QString storedBody;
};
PickedMemo pickMemo(int slot);

// The body of the picked memo as it was stored then, opened with the run's key: what tells the
// memo by its text once another writer has stored it again. Only compared, never shown, so it
// is not held to the list's check of the file as it is now; nothing when it does not open.
std::optional<QString> pickedBody(const PickedMemo& memo, const QString& memoKey);

// The memo a user had selected, as noted before another writer changed the file: its title, its
// rank among the entries of that title, and its texts as stored then (slot -1 when not read).
struct SelectedMemo {
    QString title;
    int rank = 0;
    PickedMemo stored;
};
// Which of entries, the list as read now, is the selected memo: the one whose slot holds its
// stored texts, wherever a pack moved them; else one of its title whose body is its text, as
// another writer leaves it that stored it again; else the one of the same rank among those of
// its title. -1 when no entry carries its title.
int findPicked(const QList<ListEntry>& entries, const SelectedMemo& memo, const QString& memoKey);
// The entry whose slot holds exactly the memo's stored texts, its own slot looked at first;
// -1 when none does.
int findStored(const QList<ListEntry>& entries, const PickedMemo& memo);

// updateMemo and deleteMemo of the picked memo, in its slot only while that still holds it;
// ChangedElsewhere, with nothing written, otherwise.
StoreResult updateMemo(
    const PickedMemo& memo, const QString& title, const QString& body, const QString& memoKey);
StoreResult deleteMemo(const PickedMemo& memo);

// Replaces the memo in slot: its title first, then its body.
StoreResult updateMemo(int slot, const QString& title, const QString& body, const QString& memoKey);
// Puts a memo into the first free slot, the body before the title, since a slot counts as
// taken only once its title is written. NoFreeSlot when every slot is taken; Unreadable, with
// nothing written, when the file's password record is no longer the one in force.
StoreResult addMemo(const QString& title, const QString& body, const QString& memoKey);
// Marks the slot deleted and packs the list, in one save: the file never holds the gap.
StoreResult deleteMemo(int slot);

// Packs a list that has a deleted slot below a live one, so that list indices are slot
// numbers again; a compact list is left untouched.
StoreResult compactList();

// The main window's last position in twips, as stored; nothing unless both values are there.
struct StoredPosition {
    double left = 0;
    double top = 0;
};
std::optional<StoredPosition> storedPosition();
// Both values in one save, so the file never holds one new coordinate and one old.
StoreResult writePosition(float left, float top);

} // namespace memokura::store
