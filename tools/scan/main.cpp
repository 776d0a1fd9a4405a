// quilon-scan: predicts every protein of FASTA, EMBL/UniProt and GenBank files.
#include <string>
#include <vector>

#include "quilon.h"
#include "scan_run.h"

int main(int argc, char** argv) {
    const std::string program = "quilon-scan";
    quilon::set_invocation_name(program);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quilon::tools::scan_main(args, program, {});
}
