#include "train_command.h"

int main(int argc, char** argv) { return quilon::tools::train_command(argc, argv); }
