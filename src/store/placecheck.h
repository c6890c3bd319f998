#pragma once
#include <QString>

namespace memokura::store {

// Why the settings file's place lets another user in, naming the folder or file and the fix,
// for the user; empty when it is safe. The program and the tool refuse to start on it, as ssh
// refuses such a key folder.
QString unsafePlaceMessage();

} // namespace memokura::store
