#pragma once
// The temporaries that saves of a folder's Memokura.ini left in it.
#include <QDir>
#include <QString>

#include "platform/core/safesave.h"

inline int temporariesIn(const QString& dir)
{
    return int(QDir(dir)
                   .entryList({memokura::platform::temporaryPrefix(dir + "/Memokura.ini") + "*"},
                       QDir::Files | QDir::Hidden | QDir::System)
                   .size());
}
