// Answers typed at the console: a line as typed, or a decimal integer.
#include <cstdint>
#include <limits>

#include "text/fatal_stop.h"
#include "text/console_answers.h"
#include "text/text_file.h"
#include "text/text_input.h"
#include "text/text_output.h"

namespace quilon {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char take_byte(text_file& f) {
    // read_char turns a line end into a blank; callers here only take non-LF bytes.
    return read_char(f);
}

// Returns with the next non-blank byte still unread, so that read_answer_int can look at it in the
// buffer. Empty lines before the number are passed over, but data that ends first is a fatal stop.
void skip_blanks_and_line_ends(text_file& f) {
    for (;;) {
        if (at_file_end(f)) fatal_stop(error_read_past_end, f.label);
        if (at_line_end(f)) {
            read_char(f);
            continue;
        }
        const char c = f.stream->read_buffer[f.stream->read_pos];
        if (c != ' ' && c != '\t') return;
        take_byte(f);
    }
}

bool next_is_digit(text_file& f) {
    return !at_line_end(f) && is_digit(f.stream->read_buffer[f.stream->read_pos]);
}

}  // namespace

std::string prompt_line(console& con, std::string_view prompt) {
    write_text(con.output, prompt);
    end_statement(con.output);
    return read_answer_line(con);
}

std::int32_t prompt_int(console& con, std::string_view prompt) {
    write_text(con.output, prompt);
    end_statement(con.output);
    return read_answer_int(con);
}

// An answer keeps at most 255 bytes; skip_line then drops the rest with the line end, so the next
// answer starts on a fresh line.
std::string read_answer_line(console& con) {
    std::string answer = read_line(con.input, text_capacity);
    skip_line(con.input);
    return answer;
}

std::int32_t read_answer_int(console& con) {
    text_file& f = con.input;
    skip_blanks_and_line_ends(f);
    const char first = f.stream->read_buffer[f.stream->read_pos];
    const bool negative = first == '-';
    if (first == '+' || first == '-') {
        take_byte(f);
        // The digit must follow the sign directly: "- 5" stops the run.
        if (!next_is_digit(f)) fatal_stop(error_digit_after_sign, f.label);
    } else if (!is_digit(first)) {
        fatal_stop(error_sign_or_digit, f.label);
    }
    // The magnitude may reach 2^63 for a negative value.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
    std::uint64_t magnitude = 0;
    while (next_is_digit(f)) {
        const auto digit = static_cast<std::uint64_t>(take_byte(f) - '0');
        // Tested before multiplying, so the magnitude cannot wrap. For a positive value,
        // 922337203685477580 may take a final 7 but not an 8.
        if (magnitude > (limit - digit) / 10) fatal_stop(error_integer_overflow, f.label);
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, because 2^63 has no positive std::int64_t form.
    const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    // 3000000000 passes the 64-bit test and stops here.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        fatal_stop(error_out_of_range, f.label);
    // Whatever follows the digits is discarded, so "12abc" answers 12.
    skip_line(f);
    return static_cast<std::int32_t>(value);
}

}  // namespace quilon
