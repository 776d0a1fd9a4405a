// A whole run of the program in a child: the input holds the arguments, the sequence file
// (written as "quilon.in") and the matrix file ("matrix.tab"), and for an interactive run
// the console input, the parts separated by NUL bytes.
#pragma once

#include <memory>

#include "harness.h"
#include "run/command_line.h"
#include "text/fatal_stop.h"
#include "run/run_program.h"

namespace quilon::fuzz {

struct run_input {
    std::vector<std::string> args;
    std::string_view sequence_file;
    std::string_view matrix_file;
    std::string_view console_input;
};

// `parts` is 3 for a non-interactive run, 4 with console input.
inline run_input parse_run_input(std::string_view data, std::size_t parts, std::vector<std::string> leading_args) {
    const std::vector<std::string_view> part = split_parts(data, '\0', parts);
    run_input input;
    input.args = std::move(leading_args);
    for (std::string& arg : fuzzed_arguments(part[0])) input.args.push_back(std::move(arg));
    input.sequence_file = part[1];
    input.matrix_file = part[2];
    if (parts > 3) input.console_input = part[3];
    return input;
}

// In the child: lays out the files and runs the program as its main does, without the
// return: the fatal stop or the end of the child decides the exit status.
inline void run_whole_program(const run_input& input) {
    clear_work_dir();
    write_work_file("quilon.in", input.sequence_file);
    write_work_file("matrix.tab", input.matrix_file);
    set_console_input(input.console_input);
    const std::vector<const char*> argv = argv_of(input.args);
    console con;
    open_console(con);
    const auto state = std::make_unique<run_state>();
    run_program(con, static_cast<int>(argv.size()) - 1, argv.data(), *state);
}

// What holds for every run: status 0 with nothing on standard error, or status 42 with the
// one fatal-stop line.
inline void check_run_end(const child_end& end) {
    if (end.exit_status == fatal_exit_status) {
        require(is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
        return;
    }
    require(end.err.empty(), "a complete run wrote to standard error", end);
}

}  // namespace quilon::fuzz
