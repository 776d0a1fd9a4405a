/*
 * Formats a double through snprintf in a 48-byte stack buffer, so a result has at most 47
 * characters.
 */
#include "common/number_format.h"

#include <cstdio>

namespace quilon::tools {

std::string general_number(double v, int digits) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    return buffer;
}

std::string fixed_number(double v, int digits) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

}  // namespace quilon::tools
