// The command of quilon-eval: scores the program's predictions with one matrix file on
// topology files, or cross-validates the trainer over them (--cv).
#pragma once

namespace quilon::tools {

int eval_command(int argc, char** argv);

}  // namespace quilon::tools
