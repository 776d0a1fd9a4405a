// GNU-style command lines, the one shape every tool parses: a table of options, long ones
// given as "--name value" or "--name=value", short ones as "-x value" or "-xvalue", "--"
// ending the options, and "-" standing for standard input among the operands. Every tool
// has -h/--help and -V/--version.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

enum class option_value {
    none,      // a switch
    required,  // "--name value", "--name=value", "-x value", "-xvalue"
    optional,  // "--name" alone, or "--name=value"
};

// One entry per spelling: an alias is a second entry with the same id.
struct option_definition {
    std::string_view long_name;
    char short_name = '\0';  // '\0' when the option has no short form
    option_value value = option_value::none;
    int id = 0;
};

struct given_option {
    const option_definition* definition = nullptr;
    std::string value;
};

struct split_command_line {
    std::vector<given_option> options;  // in the order given
    std::vector<std::string> operands;
    std::string error;  // empty when every argument was understood
};

split_command_line split_arguments(const std::vector<std::string>& args, std::span<const option_definition> table);

// Splits the arguments and hands each option given, in order, to apply(given), which
// returns an error text (empty when the option was taken); the first error ends it.
template <typename Apply>
split_command_line apply_options(const std::vector<std::string>& args, std::span<const option_definition> table,
                                 Apply&& apply) {
    split_command_line line = split_arguments(args, table);
    for (const given_option& given : line.options) {
        if (!line.error.empty()) break;
        line.error = apply(given);
    }
    return line;
}

// Appends one entry per name, each taking a value, all with the same id.
void add_value_options(std::vector<option_definition>& table, std::span<const std::string_view> names, int id);

// "<program> (Quilon) <version>" and its line end, what -V/--version writes.
std::string version_line(std::string_view program);

// "Try '<program> --help' for more information." and its line end, after a command-line error.
std::string try_help_line(std::string_view program);

}  // namespace quilon::tools
