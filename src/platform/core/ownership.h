#pragma once
#include <QString>

#include <optional>

namespace memokura::platform {

// A folder or file on the way to the settings file through which another user could read the
// memos or swap the file: owned by another user (root aside), or writable by group or others.
struct UnsafePlace {
    QString path;
    bool folder = false;
    bool otherOwner = false; // else: writable by group or others, or hardLinks
    // More than one name for the file: a save replaces the file under this name only, and the
    // other names would keep the old contents apart from it.
    int hardLinks = 0;
};

// The first such place of the settings file: the folder its path names, the folder of the
// real file a link leads to, and the real file, also for a second hard link to it. Places not made yet are not looked at; a
// process of root trusts any owner.
std::optional<UnsafePlace> unsafeSettingsPlace(const QString& settingsPath);

} // namespace memokura::platform
