/*
 * Processes pending Qt events, or does nothing without an application object.
 */
#include "platform/events.h"

#include <QCoreApplication>

namespace memokura {

void DoEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace memokura
