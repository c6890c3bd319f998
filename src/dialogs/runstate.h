#pragma once
#include <QString>

namespace memokura {

extern QString MemoKey; // the password in force; key of every memo title and body
extern QString EditMode; // the command in progress: "DISP", "EDIT", "ADD" or "DEL"
// Rebuilds the main window's title list from the file, for a dialog that finds the file
// changed while it is open; set by the main window (nothing while there is none).
extern void (*ReloadTitleList)();

} // namespace memokura
