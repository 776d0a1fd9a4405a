// The command-line scan: the input is the argument list, one argument per line.
#include "harness.h"
#include "run/command_line.h"

namespace {

// A text value ends before the first "-" or blank and within the joined line.
bool plain_value(const std::string& value) {
    return value.size() <= 255 && value.find_first_of("- ") == std::string::npos;
}

bool length_option_ok(bool given, std::int32_t value) { return !given || (value >= 11 && value <= 40); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    std::vector<std::string> args;
    std::string arg;
    // One argument per line; an argument ends at a NUL as a C string does.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += c;
        }
    }
    args.push_back(std::move(arg));
    std::vector<const char*> argv{"quilon"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const fuzz::in_process_stage stage;
    const std::string joined = joined_command_line(static_cast<int>(argv.size()), argv.data());
    fuzz::require(joined.size() <= 255, "joined command line longer than 255");
    fuzz::require(joined.empty() || joined[0] == ' ', "joined command line does not begin with a blank");
    run_settings settings;
    scan_command_line(joined, settings);
    fuzz::require(settings.interactive == (joined.find("-def") == std::string::npos), "-def decides the mode");
    fuzz::require(settings.html_output == (joined.find("-html") != std::string::npos), "-html decides the report kind");
    for (const std::string* value : {&settings.seq_file_arg, &settings.report_file_arg, &settings.aux_table_name,
                                     &settings.plot_file_name, &settings.matrix_file_arg})
        fuzz::require(plain_value(*value), "an option value holds a \"-\" or a blank or is too long");
    fuzz::require(settings.seq_file_given == (joined.find("-in=") != std::string::npos), "-in= decides its flag");
    fuzz::require(length_option_ok(settings.min_len_given, settings.min_len_arg), "-min= accepted outside 11..40");
    fuzz::require(length_option_ok(settings.max_len_given, settings.max_len_arg), "-max= accepted outside 11..40");
    return 0;
}
