#pragma once
// Names for the rows of a test table, made from the row's own description, so that a failing
// ctest list says which case failed: "a NUL ends the value" becomes "ANULEndsTheValue", and
// "a ; inside a value" "ASemicolonInsideAValue".
#include <cctype>
#include <string>

inline std::string rowName(const char* what)
{
    std::string name;
    bool wordStart = true;
    for (const char* p = what; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ';' || c == '=') {
            name += c == ';' ? "Semicolon" : "Equals";
            wordStart = true;
            continue;
        }
        if (!std::isalnum(c)) {
            wordStart = wordStart || c == ' ' || c == '-' || c == '/';
            continue;
        }
        name += wordStart ? char(std::toupper(c)) : char(c);
        wordStart = false;
    }
    return name;
}
