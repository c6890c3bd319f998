#pragma once

namespace memokura {

// The memo commands of the title list and the popup. Each sets EditMode first; view,
// update and delete do nothing more while the list has no selection.
void viewSelected();
void updateSelected();
void addNew();
void deleteSelected();

// The popup menu at the pointer, with "更新" enabled only while an entry is selected.
void showPopupMenu();
// The same menu at the safe, for the keyboard.
void showPopupMenuAtSafe();

// The password change; the list then names the slots the change has packed the memos into.
void openPasswordChange();

} // namespace memokura
