#pragma once

class QWidget;

namespace memokura {

class frmMain;

// The Load event of the main window: the whole start-up sequence, from the skin to the
// window shown on top. False when it ended the program.
bool startUp(frmMain* main);

// Whether the settings file is missing or can be read; otherwise says why, and false.
bool settingsFileReadable();

// Asks for the password and checks it against the record; false when the program ended.
bool passwordGate();

// Compacts a list that has a deleted slot below a live one, reporting a failed save.
void compactListAtStart();

// Sets the lock and the clipboard's lifetime by the file's settings, the lock asking with the
// password prompt; once the main window shows.
void armLock();

// Moves the main window to the saved position, kept on the primary screen.
void restorePosition(QWidget* window);

} // namespace memokura
