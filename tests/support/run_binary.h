// Runs a built program in a directory with given standard input and environment, and
// collects what it wrote and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quilon::test {

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when the process did not exit normally
};

struct run_request {
    std::string program;                 // path of the executable
    std::vector<std::string> args;       // arguments after the program name
    std::filesystem::path directory;     // working directory
    std::string input;                   // bytes fed to standard input
    std::vector<std::string> env;        // NAME=VALUE entries added to a clean environment
    std::string argv0;                   // program name as passed; empty: program path
    bool close_stdout = false;           // start with standard output closed
};

run_result run_binary(const run_request& request);

// A fresh, empty directory that is removed when the value goes out of scope.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace quilon::test
