#include "platform/core/oserror.h"

#include <cstring>

namespace memokura::platform {

QString errnoName(int err)
{
    const char* name = strerrorname_np(err);
    return name ? QString::fromLatin1(name) : QString::number(err);
}

QString failureText(int& code, const QString& what, int err)
{
    code = err;
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err));
}

} // namespace memokura::platform
