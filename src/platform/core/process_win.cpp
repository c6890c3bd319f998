#include "platform/core/process.h"

#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <malloc.h>

namespace memokura::platform {

void protectProcessMemory()
{
    // Windows lets any process of the same user read this one's memory; a protected DACL that
    // grants the user only to wait for, query and end it bars that, as far as the user's own
    // processes go (an administrator can still take ownership).
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool known = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!known)
        return;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    std::vector<unsigned char> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)
        || !AddAccessAllowedAce(
            acl, ACL_REVISION, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, user))
        return;
    SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
}

void releaseFreeMemory()
{
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
}

void eraseMemory(void* data, std::size_t size) { SecureZeroMemory(data, size); }

} // namespace memokura::platform
