// Number texts read by the C library's rules in the "C" locale, whatever locale the
// process runs under.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "text/number_text.h"

namespace quilon {
namespace {

// Turns a text that need not end in a NUL into a number and never fails. text_to_int runs its own
// digit loop and clamps the result to the 32-bit range; text_to_real copies the text and lets
// strtod_l convert it in a "C" locale that is created on first use and kept. A text with no number
// at its start gives 0 from both, and what follows the number is ignored.
bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::int32_t text_to_int(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && is_c_space(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // 2147483648, one above the largest result, so that the magnitude of -2147483648 still fits.
    // Digits beyond it leave the magnitude here, and 99999999999 ends as 2147483647.
    constexpr std::int64_t bound = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        magnitude = magnitude * 10 + (text[p] - '0');
        if (magnitude > bound) magnitude = bound;  // past every 32-bit value: held
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

double text_to_real(std::string_view text) {
    const std::string terminated(text.substr(0, text.find('\0')));
    return strtod_l(terminated.c_str(), nullptr, c_locale());
}

}  // namespace quilon
