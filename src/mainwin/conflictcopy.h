#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace memokura {

// Watches the settings file's folder for a copy of the file that a sync client kept there when
// two machines changed it at once, at the start and while the program runs. The user is asked
// about each copy once nothing else is open (a dialog, the editor, the popup, the lock, a
// save): merge its memos into the file and move it to the trash, ask again at the next start,
// or leave it alone for good. A copy that will not open is named and left alone. Started by
// LoadTitleList, it follows the settings file wherever that is pointed.
void watchConflictCopies();

// The prompt for a copy's password, when the run's own does not open it: the start-up's prompt,
// naming the copy. Nothing when cancelled.
using CopyPasswordPrompt = std::function<std::optional<QString>(const QString& copyPath)>;
void setCopyPasswordPrompt(CopyPasswordPrompt prompt);

// For a test to wait on: how many copies were looked at, and whether one waits for a window
// to close.
struct ConflictCounts {
    quint64 looked = 0;
    bool waiting = false;
};
ConflictCounts conflictCounts();

} // namespace memokura
