#pragma once
#include <QString>

#include <optional>

namespace memokura::platform {

// Asks on the controlling terminal with echo off, so that what is typed shows nowhere; the
// prompt goes to the terminal too. Nothing when there is no terminal or input ended.
std::optional<QString> readSecretFromTerminal(const QString& prompt);

// One line of standard input without its line break, as UTF-8; nothing at the end of input.
std::optional<QString> readLineFromStdin();

} // namespace memokura::platform
