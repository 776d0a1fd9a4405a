// quilon-train: trains the matrix file (or the signal-peptide file) from labelled topologies.
#include "train/train_run.h"

int main(int argc, char** argv) { return quilon::tools::run_tool(argc, argv, "quilon-train", quilon::tools::train_main); }
