// quilon-train: trains the matrix file (or the signal-peptide file) from labelled topologies.
#include "quilon.h"
#include "train_command.h"

int main(int argc, char** argv) {
    quilon::set_invocation_name("quilon-train");
    return quilon::tools::train_command(argc, argv);
}
