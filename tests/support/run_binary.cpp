/*
 * Starts a program through fork and execve with its three standard streams on pipes, feeds and
 * collects them in one poll loop, then reaps the process and turns its wait status into a number.
 * The pipes are drained before waitpid, so a child with much output is not left stuck on a full
 * pipe while the parent waits. Small helpers give tests a directory of their own and whole-file
 * reads and writes.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quilon::test {
namespace {

void drain(int out_fd, int err_fd, int in_fd, const std::string& input, run_result& result) {
    std::size_t written = 0;
    // With nothing to send, closing at once lets the child see end of input; -1 marks a pipe as
    // done.
    if (input.empty()) { close(in_fd); in_fd = -1; }
    char buffer[65536];
    // Standard input is not counted here: once both outputs have ended, unsent input is dropped.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
        if (poll(fds, count, -1) < 0) break;
        for (int k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A failed write means the child no longer reads; with SIGPIPE ignored it arrives
                // as -1 and only ends the feeding.
                if (n <= 0 || written == input.size()) { close(in_fd); in_fd = -1; }
                continue;
            }
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            std::string& target = fds[k].fd == out_fd ? result.out : result.err;
            // Zero is end of file, reached when the last copy of the write end is closed,
            // including copies held by the child's own children.
            if (n > 0) { target.append(buffer, static_cast<std::size_t>(n)); continue; }
            close(fds[k].fd);
            (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
        }
    }
    if (in_fd >= 0) close(in_fd);
}

}  // namespace

run_result run_binary(const run_request& request) {
    // The setting lasts for the whole test process, and an ignored signal stays ignored across
    // execve, so the child inherits it.
    signal(SIGPIPE, SIG_IGN);  // a child that exits early must not take the test with it
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Everything the child needs is made before the fork: the test process may run threads
    // (a test server), and a child of a threaded process may only make async-signal-safe
    // calls, no allocation, or it can hang on a lock another thread held at the fork.
    std::vector<std::string> args;
    args.push_back(request.argv0.empty() ? request.program : request.argv0);
    args.insert(args.end(), request.args.begin(), request.args.end());
    // These pointers lead into the strings of args, which must not change before execve.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = request.env;
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive execve while the
        // pipe ends do not.
        dup2(in_pipe[0], 0);
        if (request.close_stdout) close(1); else dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) _exit(127);
        execve(request.program.c_str(), argv.data(), envp.data());
        // A failed chdir or execve shows up as status 127; _exit skips the exit handlers and
        // stream buffers copied from the parent.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held a write end, drain would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result result;
    drain(out_pipe[0], err_pipe[0], in_pipe[1], request.input, result);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

temp_dir::temp_dir() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // create_directory returns false for a name already taken, and the loop then draws another
        // number.
        path = base / ("quilon-test-" + std::to_string(device()));
        if (std::filesystem::create_directory(path)) return;
    }
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // process.
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace quilon::test
