// One whole non-interactive run ("-def" first) with fuzzed arguments, sequence file and
// matrix file. A complete run writes nothing to the console but the rules' messages, and
// leaves a whole report and whole side files.
#include "run_checks.h"

namespace {

quilon::fuzz::run_input parse(std::string_view data) { return quilon::fuzz::parse_run_input(data, 3, {"-def"}); }

void run_once(std::string_view data) { quilon::fuzz::run_whole_program(parse(data)); }

std::vector<std::string> console_messages() {
    std::vector<std::string> lines{"sequence file not found", "\aerror in the sequence", "\aerror in the matrices"};
    for (const quilon::matrix_section& section : quilon::matrix_sections)
        lines.push_back("error in " + std::string(section.name));
    return lines;
}

// A file that a complete run wrote exists and ends with its last line end.
void check_whole_file(const std::string& name, const quilon::fuzz::child_end& end) {
    quilon::fuzz::require(quilon::fuzz::work_file_exists(name), "a complete run left out the file " + name, end);
    const std::string content = quilon::fuzz::read_work_file(name);
    quilon::fuzz::require(!content.empty() && content.back() == '\n', "a complete run left " + name + " cut short", end);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(run_once);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fuzz::child_end end = fuzz::run_in_child(text);
    fuzz::check_run_end(end);
    if (end.exit_status != 0) return 0;

    const std::vector<std::string> args = parse(text).args;
    const std::vector<const char*> argv = fuzz::argv_of(args);
    run_settings settings;
    scan_command_line(joined_command_line(static_cast<int>(argv.size()) - 1, argv.data()), settings);
    if (settings.report_file_given && settings.report_file_arg.empty()) return 0;  // the report went to the console
    fuzz::require(fuzz::only_lines_from(end.out, console_messages()), "a console line the rules do not name", end);
    const std::string report_name = settings.report_file_given ? settings.report_file_arg : "quilon.out";
    check_whole_file(report_name, end);
    if (settings.aux_table_given && !settings.aux_table_name.empty()) check_whole_file(settings.aux_table_name, end);
    if (settings.plot_file_given && !settings.plot_file_name.empty()) check_whole_file(settings.plot_file_name, end);
    return 0;
}
