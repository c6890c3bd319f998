// The place check of the Windows build: the owner and DACL of the settings file's folder and
// of the file, as the POSIX one's cases judge mode bits.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <aclapi.h>
#include <windows.h>

#include "platform/core/ownership.h"

using namespace memokura::platform;

namespace {

// Grants Everyone one kind of access to the settings file or its folder and checks whether
// unsafeSettingsPlace reports it. The order matters: the untouched place must pass first, then the
// grant is written and read back, and only a grant that the system really kept is judged. The two
// helpers both work on the object's DACL, one summing up Everyone's entries and the other merging
// in a new one.
std::wstring wide(const QString& path) { return path.toStdWString(); }

// The rights that the DACL of path grants Everyone by its own entries, as it reads back.
DWORD everyonesRights(const QString& path)
{
    // dacl will point into descriptor, so only descriptor is freed, and not before the last entry
    // has been read.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A failed read counts as no rights, which makes the test skip rather than judge.
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
            &dacl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return 0;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // World authority with the single world RID is S-1-1-0, the SID of Everyone; it has to be
    // released with FreeSid.
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    DWORD rights = 0;
    // dacl is null when the object has no DACL, and the loop then must not look at AceCount.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        // The type is checked before the cast because other entry types can have another layout.
        // Deny entries are not subtracted.
        if (GetAce(dacl, i, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // The SID lies inside the entry and begins at SidStart, so the address of that field
            // is the SID.
            if (EqualSid(PSID(&allowed->SidStart), everyone))
                rights |= allowed->Mask;
        }
    }
    FreeSid(everyone);
    LocalFree(descriptor);
    return rights;
}

// Adds to what the DACL of path grants an entry that grants Everyone rights.
bool grantEveryone(const QString& path, DWORD rights)
{
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A named copy, because SetNamedSecurityInfoW takes a non-const pointer.
    std::wstring name = wide(path);
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
            nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = rights;
    // Adds to rights Everyone may already have; SET_ACCESS would replace them.
    access.grfAccessMode = GRANT_ACCESS;
    // Keeps a grant on the folder from passing to the file, so a folder row tests the folder
    // alone.
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL changed = nullptr;
    // The DACL is written only if the merge succeeded; otherwise changed stays null, which
    // LocalFree accepts.
    bool ok = SetEntriesInAclW(1, &access, old, &changed) == ERROR_SUCCESS
        && SetNamedSecurityInfoW(
               name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, changed, nullptr)
            == ERROR_SUCCESS;
    LocalFree(changed);
    FreeSid(everyone);
    LocalFree(descriptor);
    return ok;
}

struct DaclCase {
    const char* name;
    bool onFolder; // else on the file
    DWORD rights; // granted to Everyone
    bool unsafe;
};

void PrintTo(const DaclCase& c, std::ostream* os) { *os << c.name; }

class PlaceDacl : public testing::TestWithParam<DaclCase> { };

TEST_P(PlaceDacl, IsUnsafeWhenItLetsAnotherAccountChangeIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Memokura.ini";
    {
        // The inner scope closes the file before its DACL is read and changed.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_FALSE(unsafeSettingsPlace(path)) << "a folder of the user's own is safe";
    const DaclCase& c = GetParam();
    const QString changed = c.onFolder ? dir.path() : path;
    ASSERT_TRUE(grantEveryone(changed, c.rights));
    // All requested bits must be present, as FILE_GENERIC_READ combines several.
    if ((everyonesRights(changed) & c.rights) != c.rights)
        GTEST_SKIP() << "this system kept no such entry (Wine keeps only what mode bits can hold)";
    const std::optional<UnsafePlace> found = unsafeSettingsPlace(path);
    ASSERT_EQ(found.has_value(), c.unsafe);
    if (found) {
        EXPECT_EQ(found->folder, c.onFolder);
        EXPECT_EQ(found->path, c.onFolder ? dir.path() : path);
        // Only the DACL was changed, so the owner must not be blamed.
        EXPECT_FALSE(found->otherOwner);
    }
}

// Deleting through the folder needs no right on the file itself, and WRITE_DAC lets its holder
// grant the remaining rights, so both count like plain writing.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceDacl,
    testing::Values(DaclCase{"FolderWritableByEveryone", true, FILE_ADD_FILE, true},
        DaclCase{"FolderWhoseFilesEveryoneMayDelete", true, FILE_DELETE_CHILD, true},
        DaclCase{"FolderReadableByEveryone", true, FILE_GENERIC_READ, false},
        DaclCase{"FileWritableByEveryone", false, FILE_WRITE_DATA, true},
        DaclCase{"FileWhoseRightsEveryoneMayChange", false, WRITE_DAC, true},
        DaclCase{"FileReadableByEveryone", false, FILE_GENERIC_READ, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
