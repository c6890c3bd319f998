#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace memokura::platform {

// File names are bytes to the kernel and need not be UTF-8: a folder unpacked from a Windows
// archive can carry a Shift_JIS name. Such bytes ride in a QString as U+DC80..U+DCFF, one
// unit per byte, so the name reaches the kernel again exactly as it came.
QString pathFromNative(QByteArrayView native);
QByteArray nativePath(const QString& path);

// The folder of the running executable as the kernel names it; empty when it does not.
QString executableFolder();

// The value of an environment variable holding a path; empty when unset.
QString environmentPath(const char* name);
// $HOME, or the home folder of the user when it is unset.
QString homeFolder();

// Where a user's programs keep their settings and their state, and the name of this
// program's folder in each: the XDG base directories on Linux ($XDG_CONFIG_HOME, or ~/.config
// when that is unset or relative; $XDG_STATE_HOME, or ~/.local/state), %APPDATA% and
// %LOCALAPPDATA% on Windows.
extern const char ConfigHomeVariable[];
extern const char ConfigHomeInHome[]; // below the home folder, when the variable is no path
extern const char StateHomeVariable[];
extern const char StateHomeInHome[];
extern const char OwnFolderName[];
// Whether a path names its place from the root ("/..."; "C:/..." or "//server/..." on Windows),
// as the variables above must for their value to count.
bool isAbsolutePath(const QString& path);
// This program's own folder in the state home, for what it keeps between runs that is no
// setting; nothing is made.
QString userStateFolder();

// The path with every link resolved; empty when it does not lead to anything.
QByteArray realPath(const QByteArray& path);
// The folder a path names its last part in: "." for a bare name, "/" for a name at the root.
QByteArray parentOf(const QByteArray& path);

bool fileExists(const QString& path);
// Whether this user may create a file in the folder.
bool canCreateIn(const QString& folder);
// Makes the folder and any missing folders above it, each readable only by its owner.
// True when the folder is there afterwards.
bool makePrivateFolder(const QString& folder);

} // namespace memokura::platform
