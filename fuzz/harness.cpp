/*
 * Runs a stage of the program for the fuzzers, in the fuzzer's own process or in a forked child,
 * and aborts with a report when the stage breaks a rule. For child runs a server is forked once;
 * each run then puts the input and the coverage counters in shared memory and sends a request
 * through a pipe. The server forks a child for it and answers with the child's wait status and
 * peak memory. The child's output goes to files in a scratch directory, read after that answer.
 * start_stage_server must come before run_in_child, and the directories and the shared memory must
 * exist before the fork that inherits them.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/fatal_stop.h"

// The coverage counters of the instrumented code (-fsanitize=fuzzer): the linker bounds the
// section with these two symbols.
extern "C" {
// Weak symbols let a build without these counters link as well; both addresses are then null and
// channel() leaves the counter count at 0.
__attribute__((weak)) extern std::uint8_t __start___sancov_cntrs[];
__attribute__((weak)) extern std::uint8_t __stop___sancov_cntrs[];
}

namespace quilon::fuzz {
namespace {

namespace fs = std::filesystem;

// Decides what pass_fatal_stop does. Each process has its own copy, so a child marking itself
// leaves the fuzzer's value alone.
enum class stage_kind { none, in_process, child };

// The harness is single-threaded; these describe the stage running at the moment.
stage_kind current_stage = stage_kind::none;

struct scratch {
    fs::path base;
    fs::path run;      // the work directory: current directory of every stage
    fs::path capture;  // the child's standard streams, out of reach of a run's file names
    std::string run_text;
    pid_t owner = 0;  // the fuzzer process, which alone removes the directories
};

void remove_scratch();

// The first call creates the directories and makes the calling process their owner, so it has to
// happen in the fuzzer before the server is forked.
scratch& scratch_dirs() {
    static scratch dirs = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the X's in place,
        // so `pattern` holds the real path afterwards.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quilon-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        scratch made;
        made.base = pattern;
        made.run = made.base / "run";
        made.capture = made.base / "capture";
        fs::create_directory(made.run);
        fs::create_directory(made.capture);
        made.run_text = made.run.string();
        made.owner = ::getpid();
        // A fuzzed run finds its matrix file only where the input put it.
        ::unsetenv("QUILONDIR");
        return made;
    }();
    // Registered after the directories' own destructor, so it runs before it.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit(remove_scratch) == 0;
    return dirs;
}

void remove_scratch() {
    // Forked processes inherit the exit handler; without this test one of them leaving through
    // exit would delete directories still in use.
    if (scratch_dirs().owner != ::getpid()) return;
    std::error_code ignored;
    fs::remove_all(scratch_dirs().base, ignored);
}

// Shared between the fuzzer, the stage server and its children: the input of the current
// run, the coverage counters on their way in and out, and the mark that the child sent its
// counters back.
constexpr std::size_t max_input_size = std::size_t{8} << 20;
// In kilobytes, the unit of ru_maxrss on Linux: 1 << 20 of them are 1 GiB. It is compared after
// the child has ended and does not hold the child back while it runs.
constexpr long child_memory_limit_kb = 1L << 20;

// The fuzzer fills in the size and clears the mark before each request; the child sets the mark.
struct shared_header {
    int counters_copied;
    std::size_t input_size;
};

// The pointers into the mapping hold in the server and its children too, because fork keeps a
// shared mapping at the same address.
struct shared_channel {
    std::uint8_t* counters = nullptr;  // this process's counters
    std::size_t counter_count = 0;
    shared_header* header = nullptr;
    std::uint8_t* shared_counters = nullptr;
    char* input = nullptr;
    int request_fd = -1;   // the fuzzer's ends of the two pipes to the server
    int response_fd = -1;
};

shared_channel& channel() {
    static shared_channel made = [] {
        shared_channel c;
        if (__start___sancov_cntrs && __stop___sancov_cntrs) {
            c.counters = __start___sancov_cntrs;
            c.counter_count = static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
        }
        // One mapping holds the header, then the counters, then the input. The last two are plain
        // bytes and need no alignment.
        const std::size_t size = sizeof(shared_header) + c.counter_count + max_input_size;
        void* shared = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        c.header = static_cast<shared_header*>(shared);
        c.shared_counters = static_cast<std::uint8_t*>(shared) + sizeof(shared_header);
        c.input = reinterpret_cast<char*>(c.shared_counters + c.counter_count);
        return c;
    }();
    return made;
}

void hand_back_coverage() {
    shared_channel& c = channel();
    // Copy first, mark second: a child killed during the copy leaves the mark at 0, and the fuzzer
    // does not take over half a set of counters.
    std::memcpy(c.shared_counters, c.counters, c.counter_count);
    c.header->counters_copied = 1;
}

int open_or_abort(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return fd;
}

// A write may take only part of the data, so the loop goes on with the remainder; an interrupted
// call is repeated.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The core's fatal stop passes here. A child writes the stop's line, hands its coverage
// back to the parent and ends as the stop ends; in-process a fatal stop breaks the rules
// of the stage. Elsewhere the default ending follows.
void pass_fatal_stop(const fatal_report& report) {
    if (current_stage == stage_kind::in_process) finding("a fatal stop in a stage that has no reason to stop");
    if (current_stage != stage_kind::child) return;
    // As the default handler does: what standard error refuses is lost, the stop goes on.
    for (std::string_view rest = report.line; !rest.empty();) {
        const ssize_t n = ::write(2, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    hand_back_coverage();
    // _Exit runs no exit handlers and flushes no stdio buffers, so nothing inherited from the
    // fuzzer acts in the child.
    std::_Exit(fatal_exit_status);
}

// False at the end of the pipe.
bool read_all(int fd, void* data, std::size_t size) {
    // A pipe may deliver a record in pieces. A record cut short by the end of the pipe counts as
    // the end.
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string read_path(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_path(const fs::path& path, std::string_view content) {
    const int fd = open_or_abort(path, O_WRONLY | O_CREAT | O_TRUNC);
    write_all(fd, content);
    ::close(fd);
}

void redirect(const fs::path& path, int flags, int target_fd) {
    const int fd = open_or_abort(path, flags);
    if (::dup2(fd, target_fd) < 0) std::abort();
    ::close(fd);
}

// Prepares a freshly forked child, runs the stage and exits with 0. The fatal handler and the
// alarm are set before the rest, so they also cover the preparation.
[[noreturn]] void run_child(child_stage stage, unsigned seconds) {
    current_stage = stage_kind::child;
    set_fatal_handler(pass_fatal_stop);
    // An inherited handler would catch the alarm; the default action ends the child, and
    // run_in_child recognises the hang by that signal.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(seconds);
    shared_channel& c = channel();
    // The server's counters are as old as its fork. Loading the fuzzer's present ones lets this
    // run add to them.
    std::memcpy(c.counters, c.shared_counters, c.counter_count);
    const scratch& dirs = scratch_dirs();
    if (::chdir(dirs.run.c_str()) != 0) std::abort();
    set_invocation_name("quilon");
    redirect("/dev/null", O_RDONLY, 0);
    // Truncating removes the output of the run before, which would otherwise show behind a shorter
    // one.
    redirect(dirs.capture / "out", O_WRONLY | O_CREAT | O_TRUNC, 1);
    redirect(dirs.capture / "err", O_WRONLY | O_CREAT | O_TRUNC, 2);
    stage(std::string_view(c.input, c.header->input_size));
    // Reached when the stage returns; a fatal stop hands its coverage back in pass_fatal_stop.
    hand_back_coverage();
    ::_exit(0);
}

// Requests and responses cross the pipes as raw bytes, which works because both ends are forks of
// one program and share the layout.
struct request {
    std::size_t input_size;
    unsigned seconds;
};

struct response {
    int status;
    long peak_rss_kb;
};

// The server: one child per request, its wait status back; ends with the fuzzer.
[[noreturn]] void serve(child_stage stage, int request_fd, int response_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);  // as the program's main does; the children inherit it
    request r{};
    // Ends when the fuzzer's end of the pipe is closed. That is why the server closes its own copy
    // of the writing end after the fork; with it open the read would wait forever.
    while (read_all(request_fd, &r, sizeof r)) {
        const pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            ::close(request_fd);
            ::close(response_fd);
            run_child(stage, r.seconds);
        }
        response answer{};
        struct rusage usage {};
        // wait4 gives the resource usage of this one child along with its status.
        while (::wait4(pid, &answer.status, 0, &usage) < 0)
            if (errno != EINTR) std::abort();
        answer.peak_rss_kb = usage.ru_maxrss;
        // Sent only after the child has ended, so its output files are complete when the fuzzer
        // reads them.
        write_all(response_fd, std::string_view(reinterpret_cast<const char*>(&answer), sizeof answer));
    }
    ::_exit(0);
}

}  // namespace

const std::string& work_dir() { return scratch_dirs().run_text; }

// Empties the directory but keeps it, since the children change into it. Entries that cannot be
// removed are passed over.
void clear_work_dir() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch_dirs().run)) fs::remove_all(entry.path(), ignored);
}

// The name has to be relative: joining an absolute path with operator/ drops the directory before
// it. The same holds for the functions below that take a name.
void write_work_file(const std::string& name, std::string_view content) { write_path(scratch_dirs().run / name, content); }

std::string work_path(const std::string& name) { return (scratch_dirs().run / name).string(); }

bool work_file_exists(const std::string& name) { return fs::exists(scratch_dirs().run / name); }

std::string read_work_file(const std::string& name) { return read_path(scratch_dirs().run / name); }

// Returns exactly `count` parts: the last one keeps further separators and absent ones are empty.
// With '|', "a|b|c" in two parts gives "a" and "b|c", and "a" in three gives "a", "" and "". The
// parts are views into `data`, which must outlive them.
std::vector<std::string_view> split_parts(std::string_view data, char separator, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t at = data.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + 1);
    }
    parts.push_back(data);
    parts.resize(count);
    return parts;
}

// A newline or a NUL ends an argument. Empty arguments in between are kept and an empty last one
// is dropped: "a\n\nb\n" gives "a", "" and "b". Slashes become underscores, so a file name among
// the arguments has no directory part.
std::vector<std::string> fuzzed_arguments(std::string_view part) {
    std::vector<std::string> args;
    std::string arg;
    for (const char c : part) {
        if (c == '\n' || c == '\0') {
            args.push_back(std::move(arg));
            arg.clear();
            continue;
        }
        arg += c == '/' ? '_' : c;
    }
    if (!arg.empty()) args.push_back(std::move(arg));
    return args;
}

// The pointers lead into `args`, which must outlive the result unchanged. The closing null is
// there as in main's argv, so the argument count is the size less one.
std::vector<const char*> argv_of(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"quilon"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return argv;
}

void start_stage_server(child_stage stage) {
    // Called for its effect: the directories must exist, owned by this process, before the fork.
    scratch_dirs();
    shared_channel& c = channel();
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) std::abort();
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::close(to_server[1]);
        ::close(from_server[0]);
        serve(stage, to_server[0], from_server[1]);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    // Set only in the fuzzer; in the server they stay at -1.
    c.request_fd = to_server[1];
    c.response_fd = from_server[0];
}

// For use inside a child stage: it replaces the /dev/null that run_child put on descriptor 0. The
// file lies in the capture directory, so the run does not find it among its own files.
void set_console_input(std::string_view text) {
    const fs::path path = scratch_dirs().capture / "in";
    write_path(path, text);
    redirect(path, O_RDONLY, 0);
}

// Hands one input to the server, waits for its child to end and returns what the child wrote and
// how it ended. A hang, a signal, an unexpected exit status or too much memory is a finding and
// does not return.
child_end run_in_child(std::string_view input, unsigned seconds) {
    shared_channel& c = channel();
    if (c.request_fd < 0 || input.size() > max_input_size) std::abort();
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!input.empty()) std::memcpy(c.input, input.data(), input.size());
    c.header->input_size = input.size();
    c.header->counters_copied = 0;
    // The present counters travel out with the request, so the set that comes back contains them
    // and can replace them whole.
    std::memcpy(c.shared_counters, c.counters, c.counter_count);
    const request r{input.size(), seconds};
    write_all(c.request_fd, std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
    response answer{};
    if (!read_all(c.response_fd, &answer, sizeof answer)) {
        std::fprintf(stderr, "==quilon-fuzz== the stage server has gone\n");
        std::abort();
    }
    const scratch& dirs = scratch_dirs();
    child_end end;
    end.out = read_path(dirs.capture / "out");
    end.err = read_path(dirs.capture / "err");
    end.peak_rss_kb = answer.peak_rss_kb;
    if (WIFEXITED(answer.status)) end.exit_status = WEXITSTATUS(answer.status);
    if (WIFSIGNALED(answer.status)) end.signal = WTERMSIG(answer.status);
    // Tested before the other signals, because the alarm is a signal too and would be reported
    // without naming the hang.
    if (end.signal == SIGALRM) finding("the stage did not end in time (hang)", end);
    if (end.signal != 0) finding("the stage was ended by signal " + std::to_string(end.signal), end);
    if (end.exit_status != 0 && end.exit_status != fatal_exit_status)
        finding("the stage exited with status " + std::to_string(end.exit_status), end);
    if (end.peak_rss_kb > child_memory_limit_kb) finding("the stage grew past 1 GiB of memory", end);
    // When the child ended without handing its counters back, the fuzzer's own stay as they are.
    if (c.header->counters_copied) std::memcpy(c.counters, c.shared_counters, c.counter_count);
    return end;
}

// The handler is in place for the lifetime of the object. The destructor resets to no handler and
// no stage instead of restoring what was there before, so two such objects must not overlap.
in_process_stage::in_process_stage() {
    current_stage = stage_kind::in_process;
    set_fatal_handler(pass_fatal_stop);
}
in_process_stage::~in_process_stage() {
    set_fatal_handler(nullptr);
    current_stage = stage_kind::none;
}

// Ends the process through abort; callers rely on it not returning. A string_view need not end in
// a NUL, so `what` is printed with its length.
void finding(std::string_view what, const child_end& end) {
    constexpr std::size_t shown = 4000;
    std::fprintf(stderr, "==quilon-fuzz== FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
    if (end.exit_status >= 0 || end.signal != 0)
        std::fprintf(stderr, "==quilon-fuzz== exit status %d, signal %d\n", end.exit_status, end.signal);
    if (!end.out.empty())
        std::fprintf(stderr, "==quilon-fuzz== standard output (first %zu bytes):\n%s\n", shown, end.out.substr(0, shown).c_str());
    if (!end.err.empty())
        std::fprintf(stderr, "==quilon-fuzz== standard error (first %zu bytes):\n%s\n", shown, end.err.substr(0, shown).c_str());
    std::abort();
}

// True for an empty text. Otherwise each line must equal an allowed one in full and end with a
// newline; order and repetition do not matter.
bool only_lines_from(std::string_view text, const std::vector<std::string>& allowed) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) return false;
        if (std::find(allowed.begin(), allowed.end(), text.substr(0, lf)) == allowed.end()) return false;
        text.remove_prefix(lf + 1);
    }
    return true;
}

// Accepts one line of the form "<name>: <message> (error #<code> at <hex>)" whose code is in the
// list and whose message is the one fatal_message gives for that code.
bool is_fatal_line(std::string_view text, std::string_view name) {
    static constexpr int codes[] = {error_open_read,     error_open_write,       error_same_file,
                                    error_read_past_end, error_reading,          error_utf16_text,
                                    error_writing,       error_digit_after_sign, error_sign_or_digit,
                                    error_integer_overflow, error_out_of_range};
    const std::string head = std::string(name) + ": ";
    if (!text.starts_with(head) || !text.ends_with(")\n") || text.find('\n') != text.size() - 1) return false;
    // Searched from the end, since a file name within the message could hold the same words.
    const std::size_t tail = text.rfind(" (error #");
    if (tail == std::string_view::npos) return false;
    const std::string_view message = text.substr(head.size(), tail - head.size());
    // The 9 is the length of " (error #"; the 11 adds the closing parenthesis and the newline.
    std::string_view rest = text.substr(tail + 9, text.size() - tail - 11);  // "<code> at <hex>"
    const std::size_t at = rest.find(" at ");
    if (at == std::string_view::npos || rest.size() == at + 4) return false;
    const std::string_view hex = rest.substr(at + 4);
    if (hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    const std::string code_text(rest.substr(0, at));
    for (const int code : codes) {
        // Compared as text, so a code with leading zeros does not pass.
        if (code_text != std::to_string(code)) continue;
        // The mark \x01 takes the place of the file name and shows where the name falls in the
        // message. The words before it must open the message and the words after it must occur
        // somewhere in it; a message without a name is compared from its start.
        const std::string pattern = fatal_message(code, "\x01");
        const std::size_t mark = pattern.find('\x01');
        if (mark == std::string::npos) return message.starts_with(pattern);
        return message.starts_with(pattern.substr(0, mark)) &&
               message.find(pattern.substr(mark + 1)) != std::string_view::npos;
    }
    return false;
}

}  // namespace quilon::fuzz
