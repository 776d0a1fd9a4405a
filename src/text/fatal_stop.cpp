#include "text/fatal_stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quilon {
namespace {

// Written once by main before the run starts and only read afterwards.
std::string& invocation_name_storage() {
    static std::string name;
    return name;
}

std::atomic<fatal_handler>& installed_handler() {
    static std::atomic<fatal_handler> handler{nullptr};
    return handler;
}

// Every write statement has already been handed to the system, so nothing is pending;
// the descriptors are closed by the exit.
[[noreturn]] void write_line_and_exit(const fatal_report& report) {
    std::size_t done = 0;
    while (done < report.line.size()) {
        const ssize_t n = ::write(2, report.line.data() + done, report.line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::_Exit(fatal_exit_status);
}

const char* code_text(int code) {
    switch (code) {
        case error_open_read: return "cannot open % for reading";
        case error_open_write:
        case error_same_file: return "cannot open % for writing";
        case error_read_past_end: return "attempt to read past end of %";
        case error_reading: return "error when reading from %";
        case error_utf16_text: return "% is UTF-16 text; save it as ASCII or UTF-8";
        case error_writing: return "error when writing to %";
        case error_digit_after_sign: return "digit expected after sign";
        case error_sign_or_digit: return "sign or digit expected";
        case error_integer_overflow: return "overflow while reading integer";
        case error_out_of_range: return "value read out of range";
        default: return "run-time error";
    }
}

// A number that tells the places of failure apart: the source file's name hashed into
// the high half, the line in the low half.
unsigned location_number(const std::source_location& where) {
    unsigned hash = 2166136261u;
    for (const char* p = where.file_name(); *p != '\0'; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return ((hash & 0xffffu) << 16) | (where.line() & 0xffffu);
}

// "<invocation name>: <message><addition> (error #<code> at <location>)", handed to the
// installed handler and then to the default one.
[[noreturn]] void stop_with_line(int code, std::string_view label, int system_error, const std::string& addition,
                                 const std::source_location& where) {
    std::string line = invocation_name_storage() + ": " + fatal_message(code, label) + addition;
    char tail[64];
    std::snprintf(tail, sizeof tail, " (error #%d at %x)\n", code, location_number(where));
    line += tail;
    const fatal_report report{code, label, system_error, line};
    if (const fatal_handler handler = installed_handler().load()) handler(report);
    write_line_and_exit(report);
}

}  // namespace

void set_invocation_name(std::string_view name) { invocation_name_storage() = name; }

const std::string& invocation_name() { return invocation_name_storage(); }

std::string fatal_message(int code, std::string_view label) {
    std::string message;
    for (const char* p = code_text(code); *p != '\0'; ++p) {
        if (*p == '%') message += label;
        else message += *p;
    }
    return message;
}

fatal_handler set_fatal_handler(fatal_handler handler) { return installed_handler().exchange(handler); }

void fatal_stop(int code, std::string_view label, int system_error, std::source_location where) {
    stop_with_line(code, label, system_error,
                   system_error != 0 ? std::string(" (") + std::strerror(system_error) + ")" : std::string(), where);
}

void fatal_stop_because(int code, std::string_view label, std::string_view reason, std::source_location where) {
    stop_with_line(code, label, 0, ": " + std::string(reason), where);
}

}  // namespace quilon
