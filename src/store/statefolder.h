#pragma once
#include <QString>

// Where this machine keeps what it remembers between runs of the program, beside no settings
// file: $XDG_STATE_HOME/memokura, by default ~/.local/state/memokura, readable by the user alone.
namespace memokura::store {

QString stateFolder();

} // namespace memokura::store
