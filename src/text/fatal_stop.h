// The one way a run ends early: the installed fatal handler, by default a line on
// standard error and exit status 42 (the handler and the codes are in quilon.h).
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "quilon.h"

namespace quilon {

// The name set at start-up from argv[0]; names the program in the fatal-stop line.
const std::string& invocation_name();

// The message of a code, with "%" replaced by the handle's label.
std::string fatal_message(int code, std::string_view label);

// Builds "<invocation name>: <message>[ (<strerror>)] (error #<code> at <hex location>)"
// and hands it to the installed handler; when that returns, the default handler writes the
// line to standard error and exits with status 42. system_error 0 appends no system text.
[[noreturn]] void fatal_stop(int code, std::string_view label, int system_error = 0,
                             std::source_location where = std::source_location::current());

// fatal_stop with the reason written after the message, ": <reason>", in place of a
// system error text.
[[noreturn]] void fatal_stop_because(int code, std::string_view label, std::string_view reason,
                                     std::source_location where = std::source_location::current());

}  // namespace quilon
