#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// A file's permissions as mode bits (owner, group, others), on Windows read from its DACL: the
// current user's entry gives the owner's read and write bits, any other account's entry the
// group's and others'. The same cases then check the one rule on both systems.
#ifdef _WIN32
#include <aclapi.h>
#include <windows.h>

#include "platform/core/security_win.h"

namespace filemode {

inline unsigned bitsOf(DWORD mask)
{
    return ((mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) ? 4u : 0u)
        | ((mask & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) ? 2u : 0u)
        | ((mask & (FILE_EXECUTE | GENERIC_EXECUTE | GENERIC_ALL)) ? 1u : 0u);
}

inline unsigned modeOf(const QString& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
            SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd)
        != ERROR_SUCCESS)
        return 07777;
    const QByteArray me = memokura::platform::currentUserSid();
    unsigned mode = dacl ? 0 : 0777;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // A file's execute right is no part of its mode on Windows, where the name's ending
        // makes a program; SYSTEM and Administrators stand where root does.
        const unsigned bits = bitsOf(allowed->Mask);
        const PSID sid = PSID(&allowed->SidStart);
        if (EqualSid(sid, const_cast<char*>(me.constData())))
            mode |= (bits & 6) << 6;
        else if (!IsWellKnownSid(sid, WinLocalSystemSid) && !IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            mode |= bits << 3 | bits;
    }
    LocalFree(sd);
    return mode;
}

inline DWORD maskOf(unsigned bits)
{
    return ((bits & 4) ? FILE_GENERIC_READ : 0) | ((bits & 2) ? FILE_GENERIC_WRITE | DELETE : 0)
        | ((bits & 1) ? FILE_GENERIC_EXECUTE : 0) | READ_CONTROL | WRITE_DAC;
}

// The owner's bits for the user, the group's and others' together for Everyone.
inline bool setMode(const QString& path, unsigned mode)
{
    QByteArray me = memokura::platform::currentUserSid();
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    char buffer[512];
    auto* acl = reinterpret_cast<ACL*>(buffer);
    bool ok = InitializeAcl(acl, sizeof buffer, ACL_REVISION)
        && AddAccessAllowedAce(acl, ACL_REVISION, maskOf((mode >> 6) & 7), me.data());
    if (ok && ((mode >> 3) & 7 | mode & 7))
        ok = AddAccessAllowedAce(
            acl, ACL_REVISION, maskOf((mode >> 3) & 7 | mode & 7) & ~DWORD(WRITE_DAC), everyone);
    ok = ok
        && SetNamedSecurityInfoW(
               const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16())),
               SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
               nullptr, acl, nullptr)
            == ERROR_SUCCESS;
    FreeSid(everyone);
    return ok;
}

} // namespace filemode
#else
#include <sys/stat.h>

namespace filemode {

inline unsigned modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
}

inline bool setMode(const QString& path, unsigned mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace filemode
#endif
