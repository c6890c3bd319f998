#pragma once
#include <QString>

namespace memokura::store {

// The longest leading decimal number of text (sign, digits with at most one ".", optional
// exponent), "." whatever the locale; 0 when text does not begin with a number.
double readPositionNumber(const QString& text);

// A position as single-precision decimal text: "2970", "-15", "7.5"; no grouping.
QString positionText(float value);

} // namespace memokura::store
