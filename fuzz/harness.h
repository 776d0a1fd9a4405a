// What the fuzz targets share: a scratch directory per process, the split of one input
// into the parts of a run, and the two ways a stage is run.
//
// A stage that cannot stop fatally on the inputs a target gives it (the command-line scan,
// the sequence loading of a file the target wrote) runs in-process, inside `in_process_stage`;
// a fatal stop there is a finding.
//
// A stage that may stop fatally by the rules (the matrix reader, whole runs) runs in a child
// process: exit status 42 is a normal end of that child; a signal, any other status or a
// child that outgrows its memory is a finding. The children are forked by a small stage
// server that the target starts from LLVMFuzzerInitialize, before libFuzzer has loaded its
// corpus: forking that small process costs a fraction of forking the fuzzer itself, whose
// page tables grow with its corpus. The input travels in shared memory, and so do the coverage
// counters: the child starts from the fuzzer's counters and copies its own back before it
// ends (after the stage returns, or in the fatal-stop handler the harness installs), so libFuzzer sees
// the coverage of the child as if the stage had run in its own process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::fuzz {

// The directory in which a run's files live; made on first use (under $TMPDIR or /tmp) and
// removed again at exit. It is the current directory of every child; the fuzzer keeps its own.
const std::string& work_dir();
std::string work_path(const std::string& name);
// Removes every entry of the work directory.
void clear_work_dir();
void write_work_file(const std::string& name, std::string_view content);
bool work_file_exists(const std::string& name);
std::string read_work_file(const std::string& name);

// Splits data at every `separator` byte into exactly `count` parts; missing parts are empty,
// the last part keeps any further separators.
std::vector<std::string_view> split_parts(std::string_view data, char separator, std::size_t count);

// Program arguments from one part of an input: one argument per line. A "/" becomes "_", so
// every file a fuzzed run names lies in the work directory.
std::vector<std::string> fuzzed_arguments(std::string_view part);

// argv for run_program: "quilon", then the arguments, then a null pointer; the pointers stay
// valid while `args` does.
std::vector<const char*> argv_of(const std::vector<std::string>& args);

// The part of a target that runs in the child, given the whole fuzz input. The child's
// descriptors 0, 1 and 2 are an empty input and two capture files, its current directory is
// the work directory and the program's invocation name is "quilon".
using child_stage = void (*)(std::string_view input);

// Starts the stage server; call once, from LLVMFuzzerInitialize.
void start_stage_server(child_stage stage);

// In a child: makes `text` the content of standard input.
void set_console_input(std::string_view text);

struct child_end {
    int exit_status = -1;  // -1 when the child did not exit
    int signal = 0;        // the signal that ended it, 0 when it exited
    long peak_rss_kb = 0;
    std::string out;       // what it wrote to descriptors 1 and 2
    std::string err;
};

// Runs the stage on `input` in a fresh child with `seconds` of run time and returns how it
// ended: exit status 0 (the stage returned) or 42 (a fatal stop). Any other end is a finding.
child_end run_in_child(std::string_view input, unsigned seconds = 10);

// Marks the stretch in which a stage runs in-process: a fatal stop there is a finding.
struct in_process_stage {
    in_process_stage();
    ~in_process_stage();
    in_process_stage(const in_process_stage&) = delete;
    in_process_stage& operator=(const in_process_stage&) = delete;
};

// Reports a broken rule with what the child wrote, and aborts, so libFuzzer keeps the input.
[[noreturn]] void finding(std::string_view what, const child_end& end = {});
inline void require(bool holds, std::string_view what, const child_end& end = {}) {
    if (!holds) finding(what, end);
}

// True when every line of `text` (each ended by LF) is one of `allowed`.
bool only_lines_from(std::string_view text, const std::vector<std::string>& allowed);

// True when `text` is exactly one fatal-stop line of the program named `name`.
bool is_fatal_line(std::string_view text, std::string_view name);

}  // namespace quilon::fuzz
