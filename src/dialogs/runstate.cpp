/*
 * Defines the shared run state; ReloadTitleList is null until set.
 */
#include "dialogs/runstate.h"

namespace memokura {

QString MemoKey;
QString EditMode;
void (*ReloadTitleList)() = nullptr;

} // namespace memokura
