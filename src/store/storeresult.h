#pragma once
#include <QString>

#include <utility>

namespace memokura::store {

// What became of a change: saved, or why not.
struct StoreResult {
    // Saved: the file holds the change. Failed: it holds none of it. Conflict: the file was
    // found holding what the command was to create (another program wrote it meanwhile).
    // Unreadable: refused before writing, because a stored value does not open.
    // ChangedElsewhere: nothing written, because the slot no longer holds the memo the user
    // picked (another program changed the file meanwhile).
    enum class Status { Saved, Failed, NoFreeSlot, Conflict, Unreadable, ChangedElsewhere };
    Status status = Status::Saved;
    QString reason; // empty when saved; technical words
    int errorCode = 0; // the errno of a failed read or save, 0 when there is none
    bool unstorable = false; // a name or value the file cannot hold
    // When saved: the folder would not flush, so the change may not survive a crash.
    QString warning;
    // What to tell the user, in Japanese, where the store knows more than the status and the
    // errno say (a value that does not open, a memo the format cannot hold); empty otherwise,
    // and the window words it. reason stays the technical account beside it.
    QString userText;

    static StoreResult failed(QString why, int code = 0, bool unstorable = false)
    {
        return {Status::Failed, std::move(why), code, unstorable};
    }
    static StoreResult refused(Status status, QString why, QString tellUser)
    {
        StoreResult r;
        r.status = status;
        r.reason = std::move(why);
        r.userText = std::move(tellUser);
        return r;
    }
    bool ok() const { return status == Status::Saved; }
    explicit operator bool() const { return ok(); }
};

} // namespace memokura::store
