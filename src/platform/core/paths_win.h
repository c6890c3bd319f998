#pragma once
#include <QString>

#include <string>

// Paths as the Windows API takes them, for the Windows twins.
namespace memokura::platform {

// The path with backslashes, as UTF-16.
std::wstring widePath(const QString& path);
// A path the API gave, with forward slashes as Qt and the rest of the program write them.
QString pathFromWide(const wchar_t* path, qsizetype length = -1);

} // namespace memokura::platform
