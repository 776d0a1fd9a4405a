// Console answers: the input's first byte says which of up to eight answers are read as a
// line and which as an integer, the rest is standard input. A child reads the answers and
// prints each; the fuzzer compares them, and the fatal stop that may end the reading, with a
// plain model of the text-input rules.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "harness.h"
#include "text/fatal_stop.h"
#include "text/console_answers.h"
#include "text/text_file.h"
#include "text/text_input.h"
#include "text_model.h"

namespace {

// The pattern byte holds one bit for each answer, so eight answers use it up exactly.
constexpr int answer_count = 8;

// Bit k, counted from the lowest, decides answer k: pattern 5 (binary 101) makes answers 0 and 2
// integers and the others lines.
bool integer_answer(std::uint8_t pattern, int k) { return (pattern >> k) & 1; }

// Writes to the descriptor without a stdio buffer: a fatal stop ends the child through std::_Exit,
// which flushes nothing, and the answers read before the stop must still reach the fuzzer.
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

// An integer answer by the rules, over the model of the input.
std::int64_t model_int_answer(quilon::fuzz::text_model& m) {
    using quilon::fuzz::model_stop;
    // Blanks, tabs and line ends before the number are passed over, so an answer may stand some
    // lines further down; only the end of the input stops the search.
    for (;;) {
        if (m.at_file_end()) throw model_stop{quilon::error_read_past_end};
        if (!m.at_line_end() && m.peek() != ' ' && m.peek() != '\t') break;
        m.read_char();
    }
    const auto next_is_digit = [&m] { return !m.at_line_end() && m.peek() >= '0' && m.peek() <= '9'; };
    const bool negative = m.peek() == '-';
    if (m.peek() == '+' || m.peek() == '-') {
        m.read_char();
        if (!next_is_digit()) throw model_stop{quilon::error_digit_after_sign};
    } else if (!next_is_digit()) {
        throw model_stop{quilon::error_sign_or_digit};
    }
    // A negative number may reach one further than a positive one. "-9223372036854775808"
    // therefore passes this limit and stops below as out of range, while the same digits without a
    // sign stop as an overflow. The wider type holds the one digit too many before the test sees
    // it.
    const __int128 limit = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    __int128 value = 0;
    while (next_is_digit()) {
        value = value * 10 + (m.read_char() - '0');
        if (value > limit) throw model_stop{quilon::error_integer_overflow};
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw model_stop{quilon::error_out_of_range};
    // What follows the digits is dropped with the rest of the line: "12abc" answers 12, and the
    // next answer starts on the next line.
    m.skip_line();
    return static_cast<std::int64_t>(value);
}

}  // namespace

// Runs once before the first input; run_in_child aborts when no server has been started.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(read_answers);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    // Without a first byte there is no pattern, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const fuzz::child_end end = fuzz::run_in_child(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::text_model m{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
    std::string expected;
    int stop = 0;
    try {
        for (int k = 0; k < answer_count; ++k) {
            if (integer_answer(data[0], k)) {
                expected += int_answer(model_int_answer(m));
                continue;
            }
            std::string line = m.read_line();
            m.skip_line();
            expected += line_answer(line);
        }
    } catch (const fuzz::model_stop& s) {
        // The answers gathered before the stop stay in `expected`, since the child has printed
        // those too.
        stop = s.code;
    }
    fuzz::require(end.out == expected, "the answers differ from the rules' reading", end);
    if (stop == 0) {
        fuzz::require(end.exit_status == 0 && end.err.empty(), "a fatal stop where the rules read on", end);
        return 0;
    }
    fuzz::require(end.exit_status == fatal_exit_status, "no fatal stop where the rules stop", end);
    fuzz::require(fuzz::is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
    // The closing " at " keeps a code from matching a longer one that begins with the same digits,
    // as 10 would match 106.
    const std::string code = " (error #" + std::to_string(stop) + " at ";
    fuzz::require(end.err.find(code) != std::string::npos, "a fatal stop with another code than the rules'", end);
    return 0;
}
