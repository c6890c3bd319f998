#pragma once

class QWidget;

namespace memokura {

// Asks for the password and checks it against the record; false when the program ended.
bool PasswordGate();

// Compacts a list that has a deleted slot below a live one, so that list indices are slot
// numbers again; a compact list is left untouched.
void CompactListAtStart();

// Moves the main window to the saved position, kept on the primary screen.
void RestorePosition(QWidget* window);

} // namespace memokura
