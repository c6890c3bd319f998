#pragma once
#include <QString>

// Where the settings file lies.
namespace memokura::store {

// Pointing the settings file anywhere, also at the same path again, forgets what was read
// before.
void setIniPath(const QString& path);
// Where the settings file is unless pointed elsewhere: see chooseIniPath, with the places as
// the system reports them; a folder in the config home is made when it is chosen.
QString iniPath();

// What decides where the settings file lies.
struct IniPlaces {
    QString programFolder;        // of the executable
    bool besideExists = false;    // Memokura.ini is in it
    bool besideCreatable = false; // this user may create files in it
    QString configHome;           // $XDG_CONFIG_HOME
    QString home;
};
// Memokura.ini beside the executable when it is there or can be made there, as a portable
// copy has it; otherwise memokura/Memokura.ini in the config home ($XDG_CONFIG_HOME, or
// ~/.config when that is unset or not absolute), as a program installed under /usr needs.
QString chooseIniPath(const IniPlaces& places);

// Memokura.ini in dir, with one "/" between them also when dir is the root.
QString iniPathInDirectory(const QString& dir);

} // namespace memokura::store
