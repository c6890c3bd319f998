/*
 * Loads the Japanese qtbase catalogue from Qt's own translations directory and installs it only
 * when the load succeeds.
 */
#include "platform/core/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace memokura::platform {

void installQtTranslation()
{
    // Static, because installTranslator keeps just the pointer.
    static QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtbase);
}

} // namespace memokura::platform
