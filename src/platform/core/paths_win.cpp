#include "platform/core/paths_win.h"
#include "platform/core/paths.h"

#include <QDir>

#include <vector>

#include <windows.h>

namespace memokura::platform {

std::wstring widePath(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

QString pathFromWide(const wchar_t* path, qsizetype length)
{
    return QDir::fromNativeSeparators(
        length < 0 ? QString::fromWCharArray(path) : QString::fromWCharArray(path, length));
}

QString executableFolder()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            const QString exe = pathFromWide(buf.data(), n);
            const qsizetype slash = exe.lastIndexOf(u'/');
            return slash < 0 ? QString() : exe.first(slash);
        }
        buf.resize(buf.size() * 2); // a name cut short: try again with room
    }
}

QString environmentPath(const char* name)
{
    const std::wstring key = QString::fromLatin1(name).toStdWString();
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::vector<wchar_t> value(size);
    const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    return n == 0 || n >= size ? QString() : pathFromWide(value.data(), n);
}

// The user's profile folder; HOME only where a user set it on purpose.
QString homeFolder()
{
    QString home = environmentPath("HOME");
    if (home.isEmpty())
        home = environmentPath("USERPROFILE");
    return home;
}

bool fileExists(const QString& path)
{
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows' access rights are ACLs that no mode bit tells: a file is made and dropped at once.
bool canCreateIn(const QString& folder)
{
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(widePath(folder).c_str(), L"mk", 0, name))
        return false;
    DeleteFileW(name);
    return true;
}

// The folder takes the access rights of the one it is made in: under the user's profile,
// where the settings' fallback lives, those are the user's own.
bool makePrivateFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    const auto isFolder = [](const QString& p) {
        const DWORD a = GetFileAttributesW(widePath(p).c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (isFolder(path))
        return true;
    for (qsizetype slash = path.indexOf(u'/', 1); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        const QString above = path.first(slash);
        if (above.endsWith(u':')) // a drive, "C:"
            continue;
        if (!CreateDirectoryW(widePath(above).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return CreateDirectoryW(widePath(path).c_str(), nullptr) || isFolder(path);
}

} // namespace memokura::platform
