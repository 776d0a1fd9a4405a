// The quilon-scan program as a function, so that tests can run it in-process on
// descriptors of their choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/output_stream.h"

namespace quilon::tools {

// args are the arguments after the program name; program names the tool in messages.
// Returns the exit status: 0 when every file was read, 1 after a failure, 2 for a
// command line that was not understood.
int scan_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams);

}  // namespace quilon::tools
