/*
 * Settles which settings file the store works on and lets another take its place for a while. The
 * path is held in one static string, empty until iniPath first needs it; iniPath then gathers
 * facts from the platform, and chooseIniPath decides from those facts alone. A second static notes
 * whether the folder may need making, which makeIniFolder acts on. OtherFileScope swaps path, flag
 * and parsed cache out together, and its destructor puts them back.
 */
#include "store/inipath.h"

#include <optional>
#include <utility>

#include "buildconfig.h"
#include "platform/core/paths.h"
#include "store/filecache.h"
#include "store/memocodec.h"

namespace memokura::store {
namespace {

// Empty means not chosen yet: after setIniPath with an empty string, the next iniPath chooses
// afresh.
QString& chosenPath()
{
    static QString path;
    return path;
}

// Whether iniPath chose a file in the config home, whose folder may need making.
bool& inConfigHome()
{
    static bool chosen = false;
    return chosen;
}

QString joined(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // A slash at 0, as in "/Memokura.ini", or none at all (-1) gives the root, not an empty folder
    // name.
    return slash > 0 ? path.first(slash) : QStringLiteral("/");
}

QString besideProgram(const QString& programFolder)
{
    return iniPathInDirectory(programFolder.isEmpty() ? QStringLiteral("/") : programFolder);
}

} // namespace

QString iniPathInDirectory(const QString& dir) { return joined(dir, QStringLiteral("Memokura.ini")); }

void setIniPath(const QString& path)
{
    chosenPath() = path;
    inConfigHome() = false;
    filecache::forget();
}

QString chooseIniPath(const IniPlaces& places)
{
    const QString beside = besideProgram(places.programFolder);
    if (places.besideAllowed && (places.besideExists || places.besideCreatable))
        return beside;
    QString config = places.configHome;
    if (!platform::isAbsolutePath(config)) {
        // Without a home there is nowhere else: saves there fail and say so. A build for a
        // system install still keeps out of the shared program folder.
        if (!platform::isAbsolutePath(places.home)) {
            if (places.besideAllowed)
                return beside;
            config = u'/' + QLatin1String(platform::ConfigHomeInHome);
        } else {
            config = joined(places.home, QLatin1String(platform::ConfigHomeInHome));
        }
    }
    return iniPathInDirectory(joined(config, QLatin1String(platform::OwnFolderName)));
}

QString defaultPlaceText()
{
    const QString configHome = QStringLiteral("$XDG_CONFIG_HOME/memokura/Memokura.ini\n"
                                              "（未設定なら ~/.config/memokura/Memokura.ini）");
    return MEMOKURA_USER_CONFIG_ONLY
        ? configHome
        : QStringLiteral("このプログラムのフォルダーに Memokura.ini が\nあるか作れるならそれ、なければ ")
            + configHome;
}

QString iniPath()
{
    QString& path = chosenPath();
    if (path.isEmpty()) {
        IniPlaces places;
        places.besideAllowed = !MEMOKURA_USER_CONFIG_ONLY;
        places.programFolder = platform::executableFolder();
        const QString beside = besideProgram(places.programFolder);
        places.besideExists = places.besideAllowed && platform::fileExists(beside);
        places.besideCreatable =
            places.besideAllowed && !places.besideExists && platform::canCreateIn(folderOf(beside));
        places.configHome = platform::environmentPath(platform::ConfigHomeVariable);
        places.home = platform::homeFolder();
        path = chooseIniPath(places);
        inConfigHome() = path != beside;
    }
    return path;
}

struct OtherFileScope::Held {
    QString path;
    bool inConfigHome = false;
    filecache::Cache cache;
    bool vaultAside = false;
    std::optional<crypt::vault::Vault> vault;
};

OtherFileScope::OtherFileScope(const QString& path) : m_held(std::make_unique<Held>())
{
    // iniPath comes first: if no path was chosen yet, it chooses one and sets the flag that the
    // next line copies.
    m_held->path = iniPath();
    m_held->inConfigHome = inConfigHome();
    // The held cache is newly built, so the other file starts with nothing read.
    std::swap(m_held->cache, filecache::cache());
    chosenPath() = path;
    inConfigHome() = false;
}

OtherFileScope::~OtherFileScope()
{
    // Without setVaultAside the vault was never taken, so it is left alone. With it, an empty
    // holder means none was held before, and one kept since for the other file is forgotten.
    if (m_held->vaultAside) {
        if (m_held->vault)
            keepVault(std::move(*m_held->vault));
        else
            forgetVault();
    }
    chosenPath() = m_held->path;
    inConfigHome() = m_held->inConfigHome;
    std::swap(m_held->cache, filecache::cache());
}

void OtherFileScope::setVaultAside()
{
    // A second call must not take again: it would replace the held vault with whatever the other
    // file's password has opened since.
    if (std::exchange(m_held->vaultAside, true))
        return;
    m_held->vault = takeVault();
}

const crypt::vault::Vault* OtherFileScope::vaultAside() const
{
    return m_held->vault ? &*m_held->vault : nullptr;
}

bool makeIniFolder()
{
    // Asked before the flag is read, since this call may be what sets it.
    const QString path = iniPath();
    return !inConfigHome() || platform::makePrivateFolder(folderOf(path));
}

} // namespace memokura::store
