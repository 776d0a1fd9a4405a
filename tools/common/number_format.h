// Numbers as the tools print them, in the "C" locale's notation.
#pragma once

#include <string>

namespace quilon::tools {

// Shortest of fixed and exponent notation with `digits` significant digits ("%.*g").
std::string general_number(double v, int digits = 6);

// Fixed notation with `digits` decimals ("%.*f").
std::string fixed_number(double v, int digits);

}  // namespace quilon::tools
