// The options are found as substrings of the arguments joined with blanks; a value is
// cut out of the text that follows its option name.
#include "run/command_line.h"

#include "text/number_text.h"
#include "text/text_file.h"

namespace quilon {
namespace {

// Turns the program arguments into run_settings in two steps: joined_command_line builds one
// string, and scan_command_line searches it for each option and stores the results. Two tables tie
// an option name to its given flag and its value through member pointers, so one loop serves the
// text options and another the integer options. Positions from text_pos are 1-based, with 0 kept
// for absent, and the helpers convert them before cutting text.
constexpr std::size_t int_value_capacity = 80;

// The text after the first occurrence of the option name; the caller knows it occurs.
std::string_view text_after_option(std::string_view command_line, std::string_view name) {
    const std::size_t p = text_pos(command_line, name);
    // p - 1 is the 0-based start of the name: in " -min=20" p is 2, so the cut starts at 6, on
    // "20".
    return command_line.substr(p - 1 + name.size());
}

std::size_t position_or_past_end(std::string_view text, std::string_view pattern) {
    const std::size_t p = text_pos(text, pattern);
    // One past the end lets callers subtract 1 in both cases: "20" without a blank gives 3, and a
    // cut of 2 characters keeps it whole.
    return p == 0 ? text.size() + 1 : p;
}

struct text_option {
    const char* name;
    bool run_settings::*given;
    std::string run_settings::*value;
};

constexpr text_option text_options[] = {
    {"-in=", &run_settings::seq_file_given, &run_settings::seq_file_arg},
    {"-out=", &run_settings::report_file_given, &run_settings::report_file_arg},
    {"-out2=", &run_settings::aux_table_given, &run_settings::aux_table_name},
    {"-out3=", &run_settings::plot_file_given, &run_settings::plot_file_name},
    {"-par=", &run_settings::matrix_file_given, &run_settings::matrix_file_arg},
};

struct int_option {
    const char* name;
    bool run_settings::*given;
    std::int32_t run_settings::*value;
};

constexpr int_option int_options[] = {
    {"-min=", &run_settings::min_len_given, &run_settings::min_len_arg},
    {"-max=", &run_settings::max_len_given, &run_settings::max_len_arg},
};

constexpr std::int32_t option_len_low = 11;
constexpr std::int32_t option_len_high = 40;

}  // namespace

std::size_t text_pos(std::string_view text, std::string_view pattern) {
    if (text.empty()) return 0;
    const std::size_t p = text.find(pattern);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string joined_command_line(int argc, const char* const* argv) {
    std::string joined;
    for (int k = 1; k < argc; ++k) {
        joined += ' ';
        joined += argv[k];
        // An option that falls beyond text_capacity is cut away here and later counts as not
        // given.
        if (joined.size() > text_capacity) joined.resize(text_capacity);
    }
    return joined;
}

std::string option_text_value(std::string_view command_line, std::string_view name) {
    const std::string_view rest = text_after_option(command_line, name);
    // Whichever of hyphen and blank comes first ends the value, so "-in=a.seq-html" yields
    // "a.seq"; nothing after the name yields an empty string.
    const std::size_t end = std::min(position_or_past_end(rest, "-"), position_or_past_end(rest, " "));
    return std::string(rest.substr(0, end - 1));
}

std::int32_t option_int_value(std::string_view command_line, std::string_view name) {
    const std::string_view rest = text_after_option(command_line, name);
    // Only a blank ends the value here, so a minus sign stays in the text.
    const std::string_view value = rest.substr(0, position_or_past_end(rest, " ") - 1);
    return text_to_int(value.substr(0, int_value_capacity));
}

void scan_command_line(std::string_view command_line, run_settings& settings) {
    settings.interactive = text_pos(command_line, "-def") == 0;
    settings.html_output = text_pos(command_line, "-html") > 0;
    for (const text_option& option : text_options) {
        settings.*option.given = text_pos(command_line, option.name) > 0;
        if (settings.*option.given) settings.*option.value = option_text_value(command_line, option.name);
    }
    for (const int_option& option : int_options) {
        settings.*option.given = text_pos(command_line, option.name) > 0;
        if (!(settings.*option.given)) continue;
        settings.*option.value = option_int_value(command_line, option.name);
        const std::int32_t value = settings.*option.value;
        // With "-min=50" the 50 stays stored but the flag is cleared, so settle_helix_lengths uses
        // the default or asks.
        if (value < option_len_low || value > option_len_high) settings.*option.given = false;
    }
}

}  // namespace quilon
