// GNU-style command lines for the tools: long options with "--name value" or
// "--name=value", short options with "-x value" or "-xvalue", "--" ending the options,
// and "-" standing for standard input among the operands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

struct option_definition {
    std::string_view long_name;
    char short_name = '\0';  // '\0' when the option has no short form
    bool takes_value = false;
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

}  // namespace quilon::tools
