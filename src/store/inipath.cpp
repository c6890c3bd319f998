#include "store/inipath.h"

#include "platform/core/paths.h"
#include "store/filecache.h"

namespace memokura::store {
namespace {

QString& chosenPath()
{
    static QString path;
    return path;
}

QString joined(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.first(slash) : QStringLiteral("/");
}

QString besideProgram(const QString& programFolder)
{
    return iniPathInDirectory(programFolder.isEmpty() ? QStringLiteral("/") : programFolder);
}

} // namespace

QString iniPathInDirectory(const QString& dir)
{
    return joined(dir, QStringLiteral("Memokura.ini"));
}

void setIniPath(const QString& path)
{
    chosenPath() = path;
    filecache::forget();
}

QString chooseIniPath(const IniPlaces& places)
{
    const QString beside = besideProgram(places.programFolder);
    if (places.besideExists || places.besideCreatable)
        return beside;
    QString config = places.configHome;
    if (!config.startsWith(u'/')) {
        // Without a home there is nowhere else: saves beside the program fail and say so.
        if (!places.home.startsWith(u'/'))
            return beside;
        config = joined(places.home, QStringLiteral(".config"));
    }
    return iniPathInDirectory(joined(config, QStringLiteral("memokura")));
}

QString iniPath()
{
    QString& path = chosenPath();
    if (path.isEmpty()) {
        IniPlaces places;
        places.programFolder = platform::executableFolder();
        const QString beside = besideProgram(places.programFolder);
        places.besideExists = platform::fileExists(beside);
        places.besideCreatable = !places.besideExists && platform::canCreateIn(folderOf(beside));
        places.configHome = platform::environmentPath("XDG_CONFIG_HOME");
        places.home = platform::homeFolder();
        path = chooseIniPath(places);
        // Made now: the instance lock is taken on this folder before anything is saved.
        if (path != beside)
            platform::makePrivateFolder(folderOf(path));
    }
    return path;
}

} // namespace memokura::store
