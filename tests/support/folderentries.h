#pragma once
// Everything a folder holds, hidden and special files included: what a test compares to see
// that nothing was left behind or taken away.
#include <QDir>
#include <QString>
#include <QStringList>

inline QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
