#pragma once
#include <QString>

#include <functional>
#include <optional>

#include "store/seenfiles.h"
#include "store/storeresult.h"

// Opening the settings file for a run, the same for the program and the tool: the place, the
// read, the password record, the password and a first run's record, in that order. Each
// caller shows the outcome in its own way (message boxes, or standard error and an exit
// status); none of it shows anything.
namespace memokura::store {

// What a file without a record means to the caller.
enum class FirstRun {
    Refused, // nothing to open: NoFile or NoRecord
    WriteRecord, // a first run; the new password becomes the record at once
    // A first run whose record the caller writes, with writeFirstPasswordRecord, in the same
    // save as what it adds: a refused import leaves no record behind.
    CallerWritesRecord,
};

// What the open asks of the user. Nothing when no password came (cancelled, or what was typed
// could not be taken: the asker has said why).
enum class Asked { Password, NewPassword };
using AskPassword = std::function<std::optional<QString>(Asked)>;
// Whether to go on with a file older than the one this machine has seen of it, or with a
// first run on a path that held a vault here.
using GoOnWithOlder = std::function<bool(const seenfiles::OlderCopy&)>;

struct OpenOutcome {
    enum class Status {
        Ready, // nothing refused so far: the checks before the prompt passed
        Opened, // the password opened the record
        FirstRun, // the new password is the record, or is to be (CallerWritesRecord)
        UnsafePlace, // others could read or swap the file; why names the place and the fix
        Unreadable, // the file is there but cannot be read; why says why
        NoFile, // missing, and no first run was allowed
        NoRecord, // no record and no memo, and no first run was allowed
        RecordMissing, // memos without a record; why
        RecordDamaged, // a record no password can open; why
        Cancelled, // no password came
        WrongPassword,
        FirstRecordRefused, // the first run's record was not written: a record or a read
        // failure appeared while the prompt was open; why
        OlderCopy, // older than what this machine has seen of it, and not gone on with: older
    };
    Status status = Status::Ready;
    QString why;
    // Opened: the memo key, as openStore gives it. FirstRun: the new password, the key of the
    // memos to come.
    QString memoKey;
    QString typed; // Opened: the password as typed (a vault's conversion needs it)
    StoreResult saved; // FirstRun with WriteRecord: how the record's save went
    bool firstRun = false; // Ready: the file is a first run's
    seenfiles::OlderCopy older; // OlderCopy

    bool ok() const { return status == Status::Opened || status == Status::FirstRun; }
    ~OpenOutcome(); // wipes the key and the typed password
};

// The place and the read, as far as the start of the file tells: what may be checked before
// the lock is taken. Ready, UnsafePlace or Unreadable.
OpenOutcome checkPlaceAndRead();
// Those and the password record: everything that refuses a file before a password is asked.
OpenOutcome checkBeforePrompt(FirstRun firstRun);
// The whole sequence: the checks, then the password asked through ask and checked against the
// record, or a first run's new password. A file older than the one this machine has seen, and
// a first run where a vault was, go on only when goOn says so (never without it).
OpenOutcome openSettingsFile(const AskPassword& ask, FirstRun firstRun, const GoOnWithOlder& goOn = {});

} // namespace memokura::store
