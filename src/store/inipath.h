#pragma once
#include <QString>

#include <memory>

#include "crypt/vault.h"

// Where the settings file lies.
namespace memokura::store {

// Pointing the settings file anywhere, also at the same path again, forgets what was read
// before.
void setIniPath(const QString& path);
// Points the store at the file at path for the scope's life, to read it beside the file in
// force, which is put back as it was when the scope ends: what was read of it, and the key of
// its vault, so that nothing is forgotten and no change of it is seen. Not inside a StoreScope.
class OtherFileScope {
public:
    explicit OtherFileScope(const QString& path);
    ~OtherFileScope();
    OtherFileScope(const OtherFileScope&) = delete;
    OtherFileScope& operator=(const OtherFileScope&) = delete;
    // Before a password is tried on the other file: puts away the vault that opens the file in
    // force, which the other's would replace.
    void setVaultAside();
    // The vault put aside; null when none was held.
    const crypt::vault::Vault* vaultAside() const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// Where the settings file is unless pointed elsewhere: see chooseIniPath, with the places as
// the system reports them. Nothing is made on disk.
QString iniPath();
// Makes the folder in the config home that iniPath chose (only the owner may enter it); a
// path beside the program or set by setIniPath needs none. Whoever may create the file calls
// it before taking the instance lock, so that the lock and every save meet on one folder;
// a reader that finds no file leaves no folder behind. True when the folder is there.
bool makeIniFolder();

// What decides where the settings file lies.
struct IniPlaces {
    QString programFolder; // of the executable
    bool besideExists = false; // Memokura.ini is in it
    bool besideCreatable = false; // this user may create files in it
    QString configHome; // $XDG_CONFIG_HOME; %APPDATA% on Windows
    QString home;
    // False in a build for a system install (MEMOKURA_USER_CONFIG_ONLY), whose program folder
    // is shared by every user and is never the place of anyone's file.
    bool besideAllowed = true;
};
// Where iniPath looks, in words for a help text: this build's rule.
QString defaultPlaceText();

// Memokura.ini beside the executable when that is allowed and the file is there or can be
// made there, as a portable copy has it; otherwise memokura/Memokura.ini in the config home
// ($XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute; %APPDATA% on Windows),
// as a program installed under /usr or Program Files needs.
QString chooseIniPath(const IniPlaces& places);

// Memokura.ini in dir, with one "/" between them also when dir is the root.
QString iniPathInDirectory(const QString& dir);

} // namespace memokura::store
