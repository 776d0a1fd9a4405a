// Number texts with the C library's atoi/atof rules in the "C" locale, whatever the
// user's locale is.
#pragma once

#include <cstdint>
#include <string_view>

namespace quilon {

std::int32_t text_to_int(std::string_view text);
double text_to_real(std::string_view text);

}  // namespace quilon
