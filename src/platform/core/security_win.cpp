/*
 * Reads the process user's SID from its token, and uses it to build a descriptor with one access
 * entry for that user and to sort a file's DACL entries into the user's and others'. Failures show
 * as an empty SID, valid() false or readable false.
 */
#include "platform/core/security_win.h"

#include <aclapi.h>

namespace memokura::platform {

QByteArray currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call has no buffer and only reports the size needed. If size stays 0, the test below
    // leaves the SID empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    QByteArray sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        // The SID lies inside buffer, so its bytes are copied out before buffer goes.
        sid = QByteArray(static_cast<const char*>(user), qsizetype(GetLengthSid(user)));
    }
    CloseHandle(token);
    return sid;
}

OwnerOnlyDescriptor::OwnerOnlyDescriptor(DWORD rights, bool inherited) : m_sid(currentUserSid())
{
    if (m_sid.isEmpty())
        return;
    PSID sid = m_sid.data();
    // ACCESS_ALLOWED_ACE already counts four bytes of the SID as SidStart, so the sum is 4 above
    // the need: a 28-byte SID gives 8 + 12 + 28 = 48.
    m_acl.resize(qsizetype(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid)));
    auto* acl = reinterpret_cast<ACL*>(m_acl.data());
    // Protected, so that none of the folder's inheritable entries (Users, Everyone) joins it.
    m_valid = InitializeAcl(acl, DWORD(m_acl.size()), ACL_REVISION)
        && AddAccessAllowedAceEx(
            acl, ACL_REVISION, inherited ? DWORD(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0, rights, sid)
        && InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)
        && SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE)
        && SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    m_attributes.nLength = sizeof m_attributes;
    // The attributes point at m_descriptor, which points into m_acl, so this object must stay in
    // place and outlive each use of attributes().
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

GrantedRights grantedRights(HANDLE file)
{
    GrantedRights granted;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(
            file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return granted;
    // Without the user's SID no entry can be matched: readable stays false and each allow entry
    // counted below goes to others.
    const QByteArray me = currentUserSid();
    granted.readable = !me.isEmpty();
    if (!dacl) // no DACL at all: everyone may do anything
        granted.others = true;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!me.isEmpty() && EqualSid(sid, const_cast<char*>(me.constData())))
            granted.user |= allowed->Mask;
        else
            granted.others = true;
    }
    // dacl and its entries lie inside descriptor, so it is freed only after the loop.
    LocalFree(descriptor);
    return granted;
}

} // namespace memokura::platform
