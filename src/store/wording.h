#pragma once
#include <QString>

#include "platform/core/ownership.h"
#include "store/memorules.h"
#include "store/openfile.h"

// What the user is told of the store's outcomes, in Japanese: one text for each, used by the
// windows and the tool alike. Texts for one medium only (a dialog's own hint, a terminal's
// code set) stay with that medium.
namespace memokura::store {

// Where a text is shown: a message box of the program, whose start ends after refusing the
// file, or a line of the tool's standard error.
enum class ShownIn { Window, Terminal };

// Why the file was not opened, with its path and the details; empty for an outcome that needs
// no words (opened, or a prompt that was cancelled and has said why).
QString openRefusalText(const OpenOutcome& outcome, ShownIn shown);
// That the file, which is there, cannot be read: its path and why.
QString readFailureText(const QString& why, ShownIn shown);

// A settings folder or file another user could read the memos through or swap, with the fix.
QString unsafePlaceText(const platform::UnsafePlace& place);
// Why a change that would make the file larger than what is read was refused (EFBIG), and
// why a file over that limit is not read: naming the limit.
QString fileTooLargeText();
// Why a save was refused (ENOLCK): the file was replaced and another process took the new one.
QString lockLostText();
// Why a save was refused while the file this run knew is gone from its path.
QString fileGoneText();

// That the file is older than the one this machine has seen of it, or holds no record where a
// vault was, naming both generations.
QString olderCopyText(const seenfiles::OlderCopy& older);

// That memos of the open file do not open where they are or are no longer listed, naming
// them, as the start tells it.
QString listDamageText(const QStringList& damage);

QString wrongPasswordText();
QString emptyPasswordText();
QString emptyTitleText();
// Characters the file's format cannot hold, each once.
QString unencodableText(const QString& characters);
// Why a new password cannot be the file's (see checkNewPassword); empty when it can.
QString newPasswordRefusalText(const PasswordCheck& check);
// Characters of a password that a classic record cannot hold.
QString notClassicPasswordText(const QString& characters);
QString noFreeSlotText();
// A memo as users count them, by its place in the list (0 for the first): "1 件目". Slot
// numbers are for the file's own report (memokura-tool check) alone.
QString memoPlaceText(qsizetype place);
QString noMemoKeyText();
// Why a file without a password record is no first run: it holds memos, or other content.
QString memosWithoutRecordText();
QString contentWithoutRecordText();
QString alreadyVaultText();

} // namespace memokura::store
