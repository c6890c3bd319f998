#include "dialogs/runstate.h"

namespace memokura {

QString MemoKey;
QString EditMode;

} // namespace memokura
