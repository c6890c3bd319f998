#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace memokura {

// What the password prompt of the lock came back with.
struct UnlockAnswer {
    enum class Kind { Cancelled, Wrong, Opened };
    Kind kind = Kind::Cancelled;
    QString memoKey; // when opened: the key the memo operations take, as the start-up's gate gives it
};
// The start-up's own prompt and check, which the lock asks with.
void setUnlockPrompt(std::function<UnlockAnswer()> prompt);

// Arms the lock for this run: after `minutes` without keyboard or mouse input on the display,
// and at once when the desktop's screen saver starts. 0 leaves the program unlocked for good.
// Called once the main window shows; it forgets any lock of an earlier start.
void startAutoLock(int minutes);

// Locked: the list shows no title, no memo text is on screen, the key is wiped.
bool isLocked();
void lockNow();
// Locks whether or not the lock is armed, as lockNow does: for a file whose password record
// is no longer the one this run opened, whose memos only the password typed again may open.
void lockUntilPasswordAgain();
// Asks for the password while locked; whether the program is unlocked afterwards.
bool unlock();
// A command that meets the lock asks for the password instead: true when it must not run.
bool lockStopsCommand();

// What the screen saver's start calls; a test calls it in its place.
void screenSaverStarted();
// Test seam: the idle time the lock reads instead of the display's; empty restores it.
void setIdleSource(std::function<std::optional<qint64>()> source);
// Looks at the idle time now rather than when the lock's timer next fires.
void checkIdle();

} // namespace memokura
