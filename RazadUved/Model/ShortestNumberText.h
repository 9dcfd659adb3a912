#pragma once

#include <string>

namespace razad {

// The shortest decimal text that reads back as the same double, laid out as
// Python's repr: plain digits for 1e-4 <= |x| < 1e16 ("0.1", "123456.789",
// "3" for a whole number), else exponent form with a sign and at least two
// exponent digits ("1e+16", "5e-05", "1.5e-07"); "nan", "inf", "-inf".
// Never depends on the process locale.
std::string shortestNumberText(double value);
// The same text appended to `out`, without temporaries (writers lay out
// millions of numbers).
void appendShortestNumberText(std::string& out, double value);

// Fixed notation with `decimals` digits after the point, C locale ("%.*f").
std::string fixedNumberText(double value, int decimals);

// A number's text as a cell shows it: a whole number below 1e16 with ".0"
// ("3.0"), anything else as shortestNumberText; appended to `out`.
void appendNumberDisplayText(std::string& out, double value);

}  // namespace razad
