/*
 * Answers questions about paths and folders through the C library and the kernel. Names pass
 * through pathFromNative and nativePath on the way, so bytes that are not UTF-8 survive. Failures
 * come back as an empty value or false.
 */
#include "platform/core/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace memokura::platform {

const char ConfigHomeVariable[] = "XDG_CONFIG_HOME";
const char ConfigHomeInHome[] = ".config";
const char StateHomeVariable[] = "XDG_STATE_HOME";
const char StateHomeInHome[] = ".local/state";
const char OwnFolderName[] = "memokura";

bool isAbsolutePath(const QString& path) { return path.startsWith(u'/'); }

QString executableFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminating zero and cuts a long name silently, so a full buffer counts as
    // failure.
    if (n <= 0 || n >= ssize_t(sizeof buf))
        return {};
    QByteArrayView exe(buf, n);
    const qsizetype slash = exe.lastIndexOf('/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : pathFromNative(exe.first(slash));
}

QString environmentPath(const char* name)
{
    const char* v = std::getenv(name);
    return v ? pathFromNative(QByteArrayView(v, qstrlen(v))) : QString();
}

QString homeFolder()
{
    QString home = environmentPath("HOME");
    if (home.isEmpty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pathFromNative(QByteArrayView(pw->pw_dir, qstrlen(pw->pw_dir)));
    return home;
}

bool fileExists(const QString& path)
{
    struct stat st;
    // stat follows links, so a link that leads nowhere counts as absent.
    return ::stat(nativePath(path).constData(), &st) == 0;
}

bool canCreateIn(const QString& folder) { return ::access(nativePath(folder).constData(), W_OK | X_OK) == 0; }

bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = nativePath(folder);
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The search starts at 1 to skip the root's slash: "/a/b/c" makes "/a" and "/a/b" here and the
    // last folder below.
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray above = path.first(slash);
        if (::mkdir(above.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST can mean that another process made the folder meanwhile, or that a file has the name,
    // so stat decides.
    return ::mkdir(path.constData(), 0700) == 0
        || (errno == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode));
}

QByteArray realPath(const QByteArray& path)
{
    // Given nullptr, realpath allocates the result itself; it is copied and must then be freed
    // here.
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    free(real);
    return out;
}

} // namespace memokura::platform
