#include "store/openfile.h"

#include <QFile>

#include "platform/core/text.h"
#include "store/inipath.h"
#include "store/memos.h"
#include "store/placecheck.h"
#include "store/settings.h"

namespace memokura::store {

namespace {

OpenOutcome outcome(OpenOutcome::Status status, QString why = {})
{
    OpenOutcome o;
    o.status = status;
    o.why = std::move(why);
    return o;
}

} // namespace

OpenOutcome::~OpenOutcome()
{
    platform::wipe(memoKey);
    platform::wipe(typed);
}

OpenOutcome checkPlaceAndRead()
{
    if (QString unsafe = unsafePlaceMessage(); !unsafe.isEmpty())
        return outcome(OpenOutcome::Status::UnsafePlace, std::move(unsafe));
    // A file that is there but cannot be read must never have its record replaced by whatever
    // is typed: only a missing file, section or key makes a first run.
    if (QString failed = openFailure(); !failed.isEmpty())
        return outcome(OpenOutcome::Status::Unreadable, std::move(failed));
    return {};
}

OpenOutcome checkBeforePrompt(FirstRun firstRun)
{
    OpenOutcome checked = checkPlaceAndRead();
    if (checked.status != OpenOutcome::Status::Ready)
        return checked;
    const bool exists = QFile::exists(iniPath());
    if (!exists && firstRun == FirstRun::Refused)
        return outcome(OpenOutcome::Status::NoFile);
    // A record taken away from the memos, or one that asks for an absurd cost, is refused
    // before the prompt: no password typed there could be right, nor may it become the record.
    const RecordState record = exists ? recordState() : RecordState{};
    switch (record.status) {
        case RecordState::Status::Present: return {};
        case RecordState::Status::Missing: return outcome(OpenOutcome::Status::RecordMissing, record.why);
        case RecordState::Status::Damaged: return outcome(OpenOutcome::Status::RecordDamaged, record.why);
        case RecordState::Status::FirstRun: break;
    }
    if (firstRun == FirstRun::Refused)
        return outcome(OpenOutcome::Status::NoRecord);
    // Here the content allows a first run. A path known to have held a vault on this machine
    // is to be refused here too, whatever it holds now, once such paths are remembered.
    checked.firstRun = true;
    return checked;
}

namespace {

// Whether the user goes on with what the state folder finds; what is remembered then follows
// the file.
bool goesOn(const std::optional<seenfiles::OlderCopy>& older, const GoOnWithOlder& goOn)
{
    if (!older)
        return true;
    if (!goOn || !goOn(*older))
        return false;
    seenfiles::goOnWithFile();
    return true;
}

OpenOutcome olderCopy(const seenfiles::OlderCopy& older)
{
    OpenOutcome o = outcome(OpenOutcome::Status::OlderCopy);
    o.older = older;
    return o;
}

} // namespace

OpenOutcome openSettingsFile(const AskPassword& ask, FirstRun firstRun, const GoOnWithOlder& goOn)
{
    OpenOutcome checked = checkBeforePrompt(firstRun);
    if (checked.status != OpenOutcome::Status::Ready)
        return checked;

    if (checked.firstRun) {
        // A vault file here that lost its record, or was replaced by an empty one, is no new
        // start: the password typed would become a record under the fixed record key.
        if (const std::optional<seenfiles::OlderCopy> seen = seenfiles::vaultSeenHere(); !goesOn(seen, goOn))
            return olderCopy(*seen);
        std::optional<QString> password = ask(Asked::NewPassword);
        if (!password)
            return outcome(OpenOutcome::Status::Cancelled);
        OpenOutcome opened = outcome(OpenOutcome::Status::FirstRun);
        opened.memoKey = std::move(*password);
        if (firstRun == FirstRun::WriteRecord) {
            opened.saved = writeFirstPasswordRecord(opened.memoKey);
            if (opened.saved.status == StoreResult::Status::Conflict)
                return outcome(OpenOutcome::Status::FirstRecordRefused, opened.saved.reason);
        }
        return opened;
    }

    std::optional<QString> typed = ask(Asked::Password);
    if (!typed)
        return outcome(OpenOutcome::Status::Cancelled);
    // A vault file keeps no password: the store derives its key. A classic record written
    // elsewhere may keep spaces at its ends: the store takes it typed without them, and the
    // memo key stays the stored password.
    std::optional<QString> key = openStore(*typed);
    if (!key) {
        platform::wipe(*typed);
        return outcome(OpenOutcome::Status::WrongPassword);
    }
    if (const std::optional<seenfiles::OlderCopy> older = seenfiles::olderThanSeen(); !goesOn(older, goOn)) {
        platform::wipe(*typed);
        platform::wipe(*key);
        closeStore();
        return olderCopy(*older);
    }
    OpenOutcome opened = outcome(OpenOutcome::Status::Opened);
    opened.memoKey = std::move(*key);
    opened.typed = std::move(*typed);
    return opened;
}

} // namespace memokura::store
