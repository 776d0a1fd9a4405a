// Console answers: the input's first byte says which of up to eight answers are read as a
// line and which as an integer, the rest is standard input. A child reads the answers and
// prints each; the fuzzer compares them, and the fatal stop that may end the reading, with a
// plain model of the text-input rules.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "harness.h"
#include "run/fatal_stop.h"
#include "run/text_io.h"

namespace {

constexpr int answer_count = 8;

bool integer_answer(std::uint8_t pattern, int k) { return (pattern >> k) & 1; }

void print(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(1, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string line_answer(std::string_view answer) { return "line " + std::string(answer) + "\n"; }
std::string int_answer(std::int64_t value) { return "int " + std::to_string(value) + "\n"; }

void read_answers(std::string_view input) {
    if (input.empty()) return;
    quilon::fuzz::set_console_input(input.substr(1));
    quilon::console con;
    quilon::open_console(con);
    for (int k = 0; k < answer_count; ++k)
        print(integer_answer(static_cast<std::uint8_t>(input[0]), k) ? int_answer(quilon::read_answer_int(con))
                                                                     : line_answer(quilon::read_answer_line(con)));
}

// The rules of text input over data held in memory.
struct model {
    std::string_view data;
    std::size_t pos = 0;
    bool end_met = false;
    bool final_skip_used = false;
    int stop = 0;  // the fatal-stop code that ended the reading, 0 while it goes on

    bool at_file_end() {
        if (pos < data.size()) return false;
        end_met = true;
        return true;
    }
    bool at_line_end() { return at_file_end() || data[pos] == '\n'; }
    char read_char() {
        const char c = data[pos++];
        return c == '\n' ? ' ' : c;
    }
    std::string read_line() {
        if (end_met) return stop = quilon::error_read_past_end, std::string();
        std::string line;
        while (line.size() < quilon::text_capacity) {
            if (at_file_end()) break;
            if (data[pos] == '\n') break;
            line += data[pos++];
        }
        return line;
    }
    void skip_line() {
        if (end_met) {
            const bool unfinished = data.empty() || data.back() != '\n';
            if (!unfinished || final_skip_used) stop = quilon::error_read_past_end;
            final_skip_used = true;
            return;
        }
        while (!at_file_end())
            if (data[pos++] == '\n') return;
    }
    bool next_is_digit() { return !at_line_end() && data[pos] >= '0' && data[pos] <= '9'; }
    std::int64_t read_int() {
        for (;;) {
            if (at_file_end()) return stop = quilon::error_read_past_end, 0;
            if (at_line_end() || data[pos] == ' ' || data[pos] == '\t') {
                read_char();
                continue;
            }
            break;
        }
        const bool negative = data[pos] == '-';
        if (data[pos] == '+' || data[pos] == '-') {
            read_char();
            if (!next_is_digit()) return stop = quilon::error_digit_after_sign, 0;
        } else if (!next_is_digit()) {
            return stop = quilon::error_sign_or_digit, 0;
        }
        __int128 value = 0;
        while (next_is_digit()) {
            value = value * 10 + (read_char() - '0');
            const __int128 limit = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
            if (value > limit) return stop = quilon::error_integer_overflow, 0;
        }
        if (negative) value = -value;
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return stop = quilon::error_out_of_range, 0;
        skip_line();
        return static_cast<std::int64_t>(value);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(read_answers);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    if (size == 0) return 0;
    const fuzz::child_end end = fuzz::run_in_child(std::string_view(reinterpret_cast<const char*>(data), size));
    model m{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
    std::string expected;
    for (int k = 0; k < answer_count && m.stop == 0; ++k) {
        if (integer_answer(data[0], k)) {
            const std::int64_t value = m.read_int();
            if (m.stop == 0) expected += int_answer(value);
        } else {
            std::string line = m.read_line();
            if (m.stop == 0) m.skip_line();
            if (m.stop == 0) expected += line_answer(line);
        }
    }
    fuzz::require(end.out == expected, "the answers differ from the rules' reading", end);
    if (m.stop == 0) {
        fuzz::require(end.exit_status == 0 && end.err.empty(), "a fatal stop where the rules read on", end);
        return 0;
    }
    fuzz::require(end.exit_status == fatal_exit_status, "no fatal stop where the rules stop", end);
    fuzz::require(fuzz::is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
    const std::string code = " (error #" + std::to_string(m.stop) + " at ";
    fuzz::require(end.err.find(code) != std::string::npos, "a fatal stop with another code than the rules'", end);
    return 0;
}
