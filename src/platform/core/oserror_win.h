#pragma once
#include <windows.h>

// The Windows twins report failures as errno values, as the platform layer's callers expect.
namespace memokura::platform {

// The errno value nearest to a Windows error code (GetLastError); EIO for one without.
int errnoOfWindowsError(DWORD error);

} // namespace memokura::platform
