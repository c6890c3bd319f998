#pragma once
#include <QtGlobal>

#include "store/memos.h"

namespace memokura {

// Watches the settings file and its folder (a sync client renames its download over the
// file) and, once a change that the program did not make itself has settled, reloads the title
// list with the selection kept on the same memo where it is still there. While a dialog, a
// message box, the popup or the open list is up, or a command is saving, the change waits and
// shows once that is over. A file whose password record is no longer the one in force locks
// the strip instead: only the password typed again opens its memos. Started by LoadTitleList,
// it follows the settings file wherever that is pointed.
void watchSettingsFile();

// How long the file must be quiet after a notification before the list follows it.
int settleMilliseconds();

// What the watch has done, for a test to wait on: how often it looked at the file once a
// change had settled and nothing was open, how often that reloaded the list, and whether a
// change waits for a dialog to close.
struct WatchCounts {
    quint64 checks = 0;
    quint64 reloads = 0;
    bool waiting = false;
};
WatchCounts watchCounts();

// The selected memo's stored texts as noted while the file was still the list's (slot -1 when
// none): no plain text, so the lock may keep them to select the same memo at the unlock.
store::PickedMemo selectedAsStored();
// The entry whose slot now holds exactly those stored texts; -1 when none does.
int indexOfStored(const store::PickedMemo& memo);

// For a list that was not refilled, since the file's password record is not the one in force:
// the watch looks at the file once nothing is open, and locks.
void checkFileSoon();

// LoadTitleList's part: the list is being refilled from the file as the store now holds it.
class ListRefill {
public:
    ListRefill();
    ~ListRefill();
    ListRefill(const ListRefill&) = delete;
    ListRefill& operator=(const ListRefill&) = delete;
};

} // namespace memokura
