#pragma once
#include "platform/core/filestamp.h"

#include <windows.h>

// The stamp of an open file, for the Windows twins of the read and the save.
namespace memokura::platform {

// Size -1 when the system would not tell.
FileStamp stampOfHandle(HANDLE file);
// settleModificationTime for a file open with FILE_WRITE_ATTRIBUTES.
bool settleModificationTimeOf(HANDLE file);

} // namespace memokura::platform
