// The one way a run ends early: a line on standard error and exit status 42.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace quilon {

inline constexpr int fatal_exit_status = 42;

enum fatal_code : int {
    error_open_read = 442,
    error_open_write = 443,
    error_read_past_end = 454,
    error_reading = 464,
    error_writing = 466,
    error_digit_after_sign = 551,
    error_sign_or_digit = 552,
    error_integer_overflow = 553,
    error_out_of_range = 567,
};

// Set once at start-up from argv[0]; names the program in the fatal-stop line.
void set_invocation_name(std::string_view name);
const std::string& invocation_name();

// The message of a code, with "%" replaced by the handle's label.
std::string fatal_message(int code, std::string_view label);

// Writes "<invocation name>: <message>[ (<strerror>)] (error #<code> at <hex location>)"
// to standard error and exits with status 42. system_error 0 appends no system text.
[[noreturn]] void fatal_stop(int code, std::string_view label, int system_error = 0,
                             std::source_location where = std::source_location::current());

}  // namespace quilon
