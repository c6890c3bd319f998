#pragma once
#include <QString>

namespace memokura {

extern QString MemoKey; // the password in force; key of every memo title and body
extern QString EditMode; // the command in progress: "DISP", "EDIT", "ADD" or "DEL"

} // namespace memokura
