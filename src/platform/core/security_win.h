#pragma once
#include <QByteArray>

#include <windows.h>

// The access rights of files on Windows, for the twins that make files or judge them.
namespace memokura::platform {

// The SID of the user the process runs as, in a buffer of its own; empty when it cannot be
// read.
QByteArray currentUserSid();

// A security descriptor whose DACL grants only the current user, with rights, and is
// protected from the folder's inherited entries; for CreateFileW's SECURITY_ATTRIBUTES. For a
// folder (inherited), what is made in it inherits the entry.
class OwnerOnlyDescriptor {
public:
    explicit OwnerOnlyDescriptor(DWORD rights, bool inherited = false);
    bool valid() const { return m_valid; }
    SECURITY_ATTRIBUTES* attributes() { return m_valid ? &m_attributes : nullptr; }

private:
    QByteArray m_sid;
    QByteArray m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_valid = false;
};

// The rights an owner-only file grants its owner: read, write, rename and its own ACL.
constexpr DWORD OwnerFileRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE | WRITE_DAC;

// The rights that the file's DACL grants the current user (0 when none, or no DACL), and
// whether it grants any other SID anything.
struct GrantedRights {
    DWORD user = 0;
    bool others = false;
    bool readable = false; // the DACL could be read
};
GrantedRights grantedRights(HANDLE file);

} // namespace memokura::platform
