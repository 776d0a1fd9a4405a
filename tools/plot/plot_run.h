// quilon-plot: the program's prediction plot file as an SVG picture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/output_stream.h"

namespace quilon::tools {

// args are the arguments after the program name. Returns the exit status: 0 when the
// picture was written, 1 after a failure, 2 for a command line that was not understood.
int plot_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams);

}  // namespace quilon::tools
