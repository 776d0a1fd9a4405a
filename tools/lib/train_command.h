// The command of quilon-train: options, reading the topology files, training, writing
// the matrix file and a summary on standard error.
#pragma once

namespace quilon::tools {

int train_command(int argc, char** argv);

}  // namespace quilon::tools
