#include "platform/core/paths_win.h"
#include "platform/core/paths.h"

#include <QDir>

#include <cerrno>
#include <vector>

#include "platform/core/oserror_win.h"
#include "platform/core/security_win.h"

#include <windows.h>

namespace memokura::platform {

const char ConfigHomeVariable[] = "APPDATA";
const char ConfigHomeInHome[] = "AppData/Roaming";
const char StateHomeVariable[] = "LOCALAPPDATA";
const char StateHomeInHome[] = "AppData/Local";
const char OwnFolderName[] = "Memokura"; // as Windows programs name theirs

// A drive and a slash, or a share; "C:name" and "/name" depend on the current drive's folder.
bool isAbsolutePath(const QString& path)
{
    const QString p = QDir::fromNativeSeparators(path);
    return (p.size() >= 3 && p[0].isLetter() && p[1] == u':' && p[2] == u'/') || p.startsWith(u"//");
}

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

// Each folder made has a protected DACL that grants the user alone and is inherited by what
// is made in it: the Windows form of mode 0700.
bool makePrivateFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    const auto isFolder = [](const QString& p) {
        const DWORD a = GetFileAttributesW(widePath(p).c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (isFolder(path))
        return true;
    OwnerOnlyDescriptor descriptor(FILE_ALL_ACCESS, true);
    if (!descriptor.valid())
        return false;
    for (qsizetype slash = path.indexOf(u'/', 1); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        const QString above = path.first(slash);
        if (above.endsWith(u':') || above == u"/") // a drive, "C:", or a share's "//"
            continue;
        if (!isFolder(above) && !CreateDirectoryW(widePath(above).c_str(), descriptor.attributes())
            && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return CreateDirectoryW(widePath(path).c_str(), descriptor.attributes()) || isFolder(path);
}

// GetFinalPathNameByHandleW: the name the file system gives the opened file, every link and
// junction on the way resolved, as realpath does.
QByteArray realPath(const QByteArray& path)
{
    const HANDLE h = CreateFileW(widePath(pathFromNative(path)).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOfWindowsError(GetLastError());
        return {};
    }
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= buf.size()) {
        errno = errnoOfWindowsError(error);
        return {};
    }
    // The name comes as \\?\C:\... or \\?\UNC\server\share\...
    QString real = QString::fromWCharArray(buf.data(), n);
    if (real.startsWith(QLatin1String("\\\\?\\UNC\\")))
        real = QStringLiteral("\\\\") + real.mid(8);
    else if (real.startsWith(QLatin1String("\\\\?\\")))
        real = real.mid(4);
    return nativePath(QDir::fromNativeSeparators(real));
}

} // namespace memokura::platform
