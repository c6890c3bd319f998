/*
 * Defines three shared strings, each empty until other code assigns it.
 */
#include "startup/globals.h"

namespace memokura {

QString MemoKey;
QString InputKey;
QString EditMode;

} // namespace memokura
