#include "eval_command.h"

int main(int argc, char** argv) { return quilon::tools::eval_command(argc, argv); }
