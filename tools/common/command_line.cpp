/*
 * Splits an argument list in one pass into options, operands and a possible error. split_arguments
 * moves a cursor over the arguments and passes each option to parse_long or parse_short, which
 * look it up in the table, may take the next argument through the same cursor as its value, and
 * return an error text that is empty on success. The options found point into the caller's table,
 * so that table must outlive the result and stay unchanged.
 */
#include "common/command_line.h"

namespace quilon::tools {
namespace {

// Only the full name matches; abbreviations are not tried. With duplicate names the first entry
// wins.
const option_definition* find_long(std::span<const option_definition> table, std::string_view name) {
    for (const option_definition& definition : table)
        if (definition.long_name == name) return &definition;
    return nullptr;
}

const option_definition* find_short(std::span<const option_definition> table, char name) {
    // Entries without a short form hold '\0', which must not match an argument whose second
    // character is a zero byte.
    for (const option_definition& definition : table)
        if (definition.short_name != '\0' && definition.short_name == name) return &definition;
    return nullptr;
}

struct arg_cursor {
    const std::vector<std::string>& args;
    std::size_t next = 0;  // index of the argument after the one being looked at

    // Takes the next argument whatever it looks like: after an option that requires a value, even
    // "--help" becomes that value.
    bool take(std::string& value) {
        if (next >= args.size()) return false;
        value = args[next++];
        return true;
    }
};

std::string parse_long(std::string_view arg, arg_cursor& cursor, std::span<const option_definition> table,
                       split_command_line& line) {
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    // Only the first '=' splits, so "--name=a=b" has the value "a=b". Without one, substr(0, npos)
    // is the whole body.
    const std::string name(body.substr(0, equals));
    const option_definition* definition = find_long(table, name);
    if (definition == nullptr) return "unrecognized option '--" + name + "'";
    given_option given{definition, {}};
    if (definition->value == option_value::none) {
        if (equals != std::string_view::npos) return "option '--" + name + "' doesn't allow an argument";
    } else if (equals != std::string_view::npos) {
        // "--name=" is accepted with an empty value and does not consume the next argument.
        given.value = body.substr(equals + 1);
    } else if (definition->value == option_value::required && !cursor.take(given.value)) {
        return "option '--" + name + "' requires an argument";
    }
    line.options.push_back(std::move(given));
    return {};
}

std::string parse_short(std::string_view arg, arg_cursor& cursor, std::span<const option_definition> table,
                        split_command_line& line) {
    const std::string letter(1, arg[1]);
    const option_definition* definition = find_short(table, arg[1]);
    if (definition == nullptr) return "invalid option -- '" + letter + "'";
    // Everything after the letter is the value, so "-x=5" gives "=5". An optional value is only
    // ever taken from here, not from the next argument.
    given_option given{definition, std::string(arg.substr(2))};
    if (definition->value == option_value::none) {
        // Switches cannot be bundled: in "-hV" the "V" counts as a value for "-h".
        if (!given.value.empty()) return "option '-" + letter + "' doesn't allow an argument";
    } else if (definition->value == option_value::required && given.value.empty() && !cursor.take(given.value)) {
        return "option requires an argument -- '" + letter + "'";
    }
    line.options.push_back(std::move(given));
    return {};
}

}  // namespace

split_command_line split_arguments(const std::vector<std::string>& args, std::span<const option_definition> table) {
    split_command_line line;
    arg_cursor cursor{args};
    bool options_ended = false;
    while (cursor.next < args.size()) {
        const std::string& arg = args[cursor.next++];
        // Operands may stand between options. After "--" even "-x" is an operand.
        if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else {
            // The first error ends the pass; options and operands gathered before it stay in the
            // result.
            line.error = arg[1] == '-' ? parse_long(arg, cursor, table, line) : parse_short(arg, cursor, table, line);
            if (!line.error.empty()) return line;
        }
    }
    return line;
}

void add_value_options(std::vector<option_definition>& table, std::span<const std::string_view> names, int id) {
    // The entries keep views of the names, whose characters must outlive the table. Growing the
    // table can move its entries, so finish it before splitting arguments against it.
    for (std::string_view name : names) table.push_back({name, '\0', option_value::required, id});
}

std::string version_line(std::string_view program) { return std::string(program) + " (Quilon) " QUILON_VERSION "\n"; }

std::string try_help_line(std::string_view program) {
    return "Try '" + std::string(program) + " --help' for more information.\n";
}

}  // namespace quilon::tools
