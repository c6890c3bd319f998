#pragma once
#include <QString>

#include <optional>

#include "store/settings.h"

// The settings the user turns on with memokura-tool config, kept as plain decimal in a
// section of their own in either file format. A file without them behaves as one with every
// setting off.
namespace memokura::store {

enum class Option { AutoLock, ClipboardClear };

struct OptionRule {
    Option option;
    const char* name; // as the tool's command line names it
    int maximum; // 0 is off; 1 up to this is on
    const char* unit; // what the number counts, for messages and the tool's listing
};
// Every setting, in the order the tool lists them.
const OptionRule (&optionRules())[2];
const OptionRule& ruleOf(Option option);
// The setting the tool's name stands for.
std::optional<Option> optionNamed(const QString& name);

// The value text means: a whole decimal number from 0 up to the setting's maximum, no sign,
// no spaces inside; nothing otherwise.
std::optional<int> parseOptionValue(Option option, const QString& text);

struct Options {
    int autoLockMinutes = 0; // 0: never locks on its own
    int clipboardClearSeconds = 0; // 0: a copied text stays on the clipboard
};
// The settings as stored; a missing key or a value parseOptionValue refuses reads as off.
Options readOptions();
// The value as the file holds it (empty when missing), for the tool to show what it ignores.
QString storedOptionText(Option option);

// Stores value, which must be in range; 0, off, is written too, so the file shows what was set.
StoreResult writeOption(Option option, int value);

} // namespace memokura::store
