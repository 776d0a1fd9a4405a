// The quilon-eval program as a function: options, predicting (or reading predictions of)
// labelled records, scoring them, cross-validation of the training.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/output_stream.h"

namespace quilon::tools {

// args are the arguments after the program name. Returns the exit status: 0 after the
// figures were written, 1 after a failure, 2 for a command line that was not understood.
int eval_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams);

}  // namespace quilon::tools
