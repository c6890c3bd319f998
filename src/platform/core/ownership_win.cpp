#include "platform/core/ownership.h"

#include "platform/core/paths.h"
#include "platform/core/paths_win.h"
#include "platform/core/security_win.h"

#include <aclapi.h>
#include <windows.h>

namespace memokura::platform {
namespace {

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type); }

// The accounts that stand where root does on Linux: they may change anything anyway.
bool isTrusted(PSID sid, PSID me)
{
    return (me && EqualSid(sid, me)) || isWellKnown(sid, WinLocalSystemSid)
        || isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinCreatorOwnerSid);
}

// Rights that let their holder change the file or folder, or what the folder holds.
constexpr DWORD ChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC
    | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Owner and DACL (GetSecurityInfo) instead of mode bits: a place another account owns, or
// whose DACL lets an account other than this user, SYSTEM or Administrators change it.
std::optional<UnsafePlace> unsafe(const QByteArray& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const HANDLE h = CreateFileW(widePath(pathFromNative(path)).c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder =
        GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool read =
        GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
            nullptr, &dacl, nullptr, &descriptor)
        == ERROR_SUCCESS;
    CloseHandle(h);
    QByteArray me = currentUserSid();
    PSID mine = me.isEmpty() ? nullptr : me.data();
    std::optional<UnsafePlace> found;
    // What cannot be read is judged unsafe: the check is to keep the memos safe, not to please.
    const bool otherOwner = !read || !owner || !isTrusted(owner, mine);
    bool othersChange = read && !dacl;
    for (DWORD i = 0; read && dacl && i < dacl->AceCount && !othersChange; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        othersChange = (allowed->Mask & ChangingRights) && !isTrusted(PSID(&allowed->SidStart), mine);
    }
    if (descriptor)
        LocalFree(descriptor);
    if (otherOwner || othersChange)
        found = UnsafePlace{pathFromNative(path), folder, otherOwner};
    else if (!folder && info.nNumberOfLinks > 1)
        found = UnsafePlace{pathFromNative(path), false, false, int(info.nNumberOfLinks)};
    return found;
}

} // namespace

std::optional<UnsafePlace> unsafeSettingsPlace(const QString& settingsPath)
{
    const QByteArray path = nativePath(settingsPath);
    const QByteArray real = realPath(path);
    for (const QByteArray& place :
        {realPath(parentOf(path)), real.isEmpty() ? QByteArray() : parentOf(real), real})
        if (std::optional<UnsafePlace> found = unsafe(place))
            return found;
    return std::nullopt;
}

} // namespace memokura::platform
