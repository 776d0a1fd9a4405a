// Writing whole texts, the one way the tools write their output: to a descriptor, or to a
// named file they create.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

// The descriptors a tool runs on; tests pass others.
struct tool_streams {
    int in_fd = 0;
    int out_fd = 1;
    int err_fd = 2;
};

// A tool as a function: the arguments after the program name, the name for messages, the
// descriptors; returns the exit status.
using tool_main = int (*)(const std::vector<std::string>& args, std::string_view program,
                          const tool_streams& streams);

// What a tool's main() does: names the program in the core's fatal line and runs the tool
// on the standard descriptors.
int run_tool(int argc, char** argv, std::string_view program, tool_main main_function);

// Writes all of data; false (errno set) when the descriptor refuses it.
bool write_all(int fd, std::string_view data);

// Standard output, or a file created for the output. After the first failed write nothing
// more is written.
struct output_stream {
    int fd = -1;
    bool owned = false;
    bool failed = false;
};

// The file named, created anew; standard_fd for an empty name or "-". On failure `error`
// says "cannot create NAME: <reason>".
bool open_output(output_stream& stream, const std::string& name, int standard_fd, std::string& error);

// Writes the text; on failure `error` says "write error: <reason>" once.
bool write_output(output_stream& stream, std::string_view text, std::string& error);

// Closes a created file; false when that or an earlier write failed (`error` set when the
// close itself failed).
bool close_output(output_stream& stream, std::string& error);

// The whole text into a file created anew (standard_fd for an empty name or "-").
bool write_whole_output(const std::string& name, int standard_fd, std::string_view text, std::string& error);

}  // namespace quilon::tools
