/*
 * Parses the server's command line into serve_options and builds the help text.
 * parse_serve_options hands option_table to the shared apply_options with apply_option as the
 * callback; text options and flags are stored there, and the rest go to apply_number, which checks
 * a value against rule_of before storing it. Errors travel back as text, empty meaning success.
 * The enum id ties these steps together, so a new numeric option needs an entry in the enum, the
 * table, rule_of, the switch of apply_number and the usage text.
 */
#include "serve_options.h"

#include <array>
#include <charconv>

#include "common/command_line.h"

namespace quilon::serve {
namespace {

using tools::given_option;
using tools::option_definition;

// These are unscoped names in this namespace, so a local variable called port or queue would hide
// the id of that name in the switches below.
enum option_id : int {
    port, bind, threads, queue, max_request_bytes, max_entries, max_page_entries, max_residues, max_page_residues,
    request_timeout, idle_timeout,
    matrix, signal_model, model, help, version
};

// The size is written out: a row added without raising 16 does not compile, and raising it without
// a row leaves a blank entry at the end. '\0' stands where an option has no short letter.
constexpr std::array<option_definition, 16> option_table{{
    {"port", 'p', tools::option_value::required, port},
    {"bind", 'b', tools::option_value::required, bind},
    {"threads", 't', tools::option_value::required, threads},
    {"queue", '\0', tools::option_value::required, queue},
    {"max-request-bytes", '\0', tools::option_value::required, max_request_bytes},
    {"max-entries", '\0', tools::option_value::required, max_entries},
    {"max-page-entries", '\0', tools::option_value::required, max_page_entries},
    {"max-residues", '\0', tools::option_value::required, max_residues},
    {"max-page-residues", '\0', tools::option_value::required, max_page_residues},
    {"request-timeout", '\0', tools::option_value::required, request_timeout},
    {"idle-timeout", '\0', tools::option_value::required, idle_timeout},
    {"matrix", 'm', tools::option_value::required, matrix},
    {"signal-model", '\0', tools::option_value::required, signal_model},
    {"model", '\0', tools::option_value::required, model},
    {"help", 'h', tools::option_value::none, help},
    {"version", 'V', tools::option_value::none, version},
}};

// A whole decimal number within [low, high]; false for anything else.
bool parse_bounded(std::string_view text, long long low, long long high, long long& value) {
    const char* end = text.data() + text.size();
    // from_chars accepts no leading space or plus sign and reports overflow as a failure. "30s"
    // fails because stop is not at the end; "-1" parses but falls below low. The value may be
    // overwritten even when the result is false.
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

struct number_rule {
    long long low;
    long long high;
};

// Both ends of a range are allowed. The ranges also keep the casts in apply_number exact: what is
// stored as int goes no higher than 100000.
number_rule rule_of(int id) {
    switch (id) {
        case port: return {0, 65535};
        case threads: return {0, 1024};
        case queue: return {0, 100000};
        // The LL suffix matters, as shifting a 32-bit int by 32 is undefined. The upper end is
        // 4294967296 bytes, or 4 GiB.
        case max_request_bytes: return {1, 1LL << 32};
        case max_entries:
        case max_page_entries:
        case max_residues:
        case max_page_residues: return {1, 1'000'000'000};
        case request_timeout:
        case idle_timeout: return {1, 3600};
        // A numeric option without a case here would have every value but 0 refused.
        default: return {0, 0};
    }
}

// Applies a numeric option; the error text, empty on success.
std::string apply_number(const given_option& given, serve_options& options) {
    const number_rule rule = rule_of(given.definition->id);
    long long number = 0;
    // A refused value leaves options as it was. The message uses the long name even for a short
    // option: "-p 70000" gives "option '--port' needs a whole number from 0 to 65535".
    if (!parse_bounded(given.value, rule.low, rule.high, number))
        return "option '--" + std::string(given.definition->long_name) + "' needs a whole number from " +
               std::to_string(rule.low) + " to " + std::to_string(rule.high);
    serve_limits& limits = options.limits;
    switch (given.definition->id) {
        case port: options.port = static_cast<int>(number); break;
        case threads: options.threads = static_cast<int>(number); break;
        case queue: options.queue = static_cast<int>(number); break;
        case max_request_bytes: limits.most_request_bytes = static_cast<std::size_t>(number); break;
        case max_entries: limits.most_entries = static_cast<std::size_t>(number); break;
        case max_page_entries: limits.most_page_entries = static_cast<std::size_t>(number); break;
        case max_residues: limits.most_residues = static_cast<std::size_t>(number); break;
        case max_page_residues: limits.most_page_residues = static_cast<std::size_t>(number); break;
        case request_timeout: limits.request_seconds = static_cast<int>(number); break;
        case idle_timeout: limits.idle_seconds = static_cast<int>(number); break;
        default: break;
    }
    return {};
}

std::string apply_option(const given_option& given, serve_options& options) {
    switch (given.definition->id) {
        case bind:
            if (given.value.empty()) return "option '--bind' needs an address";
            options.bind_address = given.value;
            return {};
        case matrix:
            // The flag records that the option was present even when its value is empty, which
            // matrix_file alone could not tell from its default.
            options.matrix_given = true;
            options.matrix_file = given.value;
            return {};
        case signal_model:
            // An empty signal_model_file already means the one beside the matrix file, so storing
            // an empty value would look as if the option had not been given. The same holds for
            // --model.
            if (given.value.empty()) return "option '--signal-model' needs a file name";
            options.signal_model_file = given.value;
            return {};
        case model:
            if (given.value.empty()) return "option '--model' needs a file name";
            options.model_file = given.value;
            return {};
        case help:
            options.help = true;
            return {};
        case version:
            options.version = true;
            return {};
        default:
            return apply_number(given, options);
    }
}

}  // namespace

serve_option_parse parse_serve_options(const std::vector<std::string>& args) {
    serve_option_parse result;
    const tools::split_command_line line = tools::apply_options(
        args, option_table, [&](const given_option& given) { return apply_option(given, result.options); });
    result.error = line.error;
    // An option error takes precedence over a stray argument, and just the first stray argument is
    // named.
    if (result.error.empty() && !line.operands.empty()) result.error = "unexpected argument '" + line.operands.front() + "'";
    return result;
}

// The defaults below are plain text, not read from serve_options or serve_limits, so a changed
// default must be changed in both places. For instance, 10485760 is the 10 * 1024 * 1024 of
// most_request_bytes, and "at most 16" repeats default_most_threads.
std::string serve_usage(std::string_view program) {
    const std::string name(program);
    return "Usage: " + name + " [OPTION]...\n"
           "Serve a web page and a JSON API that predict the transmembrane helices and the\n"
           "topology of pasted or uploaded proteins.\n"
           "\n"
           "  -p, --port N             port to listen on; 0 takes any free port (default 8080)\n"
           "  -b, --bind ADDR          address to listen on (default 127.0.0.1, this machine only)\n"
           "  -t, --threads N          requests answered at once; 0: one per core, at most 16\n"
           "                           (default 0)\n"
           "      --queue N            connections that may wait for a thread; more are answered\n"
           "                           503 (default 32)\n"
           "      --max-request-bytes N  largest request body, larger ones get 413 (default 10485760)\n"
           "      --max-entries N      most proteins in one API request, more get 413 (default 10000)\n"
           "      --max-page-entries N  most proteins in one page request, more get 413 (default 100)\n"
           "      --max-residues N     longest protein, longer ones get 413 (default 100000)\n"
           "      --max-page-residues N  most residues of all proteins in one page request, each\n"
           "                           drawn in its plot; more get 413 (default 500000)\n"
           "      --request-timeout S  seconds a connection may take for its request and answer\n"
           "                           (default 30)\n"
           "      --idle-timeout S     seconds the server waits for a client to send or take bytes\n"
           "                           (default 5)\n"
           "  -m, --matrix FILE        matrix file (default: matrix.tab in the current directory,\n"
           "                           else $QUILONDIR/matrix.tab, else the installed one)\n"
           "      --signal-model FILE  the signal-peptide file (default: signal_peptide.tab beside\n"
           "                           the matrix file, else in $QUILONDIR, else the installed one)\n"
           "      --model FILE         the learned model file (default: topology_model.txt beside the\n"
           "                           matrix file, else in $QUILONDIR, else the installed one); without\n"
           "                           one only the matrix method is offered\n"
           "  -h, --help               show this help and exit\n"
           "  -V, --version            show the version and exit\n";
}

}  // namespace quilon::serve
