/*
 * Joins the caller's description to strerror's text and hands err back through code.
 */
#include "platform/core/oserror.h"

#include <cstring>

namespace memokura::platform {

QString failureText(int& code, const QString& what, int err)
{
    code = err;
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err));
}

} // namespace memokura::platform
