// The quilon-scan and quilon-plot programs as functions, so that tests can run them
// in-process on descriptors of their choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

struct tool_streams {
    int in_fd = 0;
    int out_fd = 1;
    int err_fd = 2;
};

// args are the arguments after the program name; program names the tool in messages.
// Returns the exit status: 0 when every file was read, 1 after a failure, 2 for a
// command line that was not understood.
int scan_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams);

// Writes all of data; false (errno set) when the descriptor refuses it.
bool write_all(int fd, std::string_view data);

// Number of cores this process may run on (at least 1).
int available_cores();

}  // namespace quilon::tools
