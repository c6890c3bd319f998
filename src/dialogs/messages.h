#pragma once
#include <QString>

#include "store/memorules.h"
#include "store/settings.h"

class QLineEdit;

namespace memokura {

// Why a change could not be saved, in one short sentence for the user.
QString failureReason(const store::StoreResult& result);

// Shows that the settings file could not be written, with its path and the reason.
void showWriteFailure(const store::StoreResult& result);

// Tells that a save took effect but the folder would not flush, so that it may not survive
// a crash; shows nothing when there is no such warning.
void showSaveWarning(const store::StoreResult& result);

// Tells that the memo was changed by another program since it was opened, so that the update
// (or the delete) wrote nothing.
void showChangedElsewhere(bool deleting);

// Tells that the settings file was replaced and another process on this machine took the new
// one first: this run saves nothing more to it.
void showLockLost();

// When the store's rules refuse a memo or a new password, says why in a stop message and
// returns true.
bool refuseMemo(const store::MemoCheck& check);
bool refuseNewPassword(const store::PasswordCheck& check);

// What was typed into a password box, as the store takes a typed password, in a string that
// shares no buffer with the box: each is wiped on its own.
QString typedPasswordOf(const QLineEdit* box);

} // namespace memokura
