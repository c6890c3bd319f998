#include "platform/core/events.h"

#include <QCoreApplication>

namespace memokura::platform {

void processPendingEvents()
{
    // Keys and clicks wait for the handler to finish: run now, a fast typist's next key
    // would land before the current one, and a queued command would start inside this one.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace memokura::platform
