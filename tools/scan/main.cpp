// quilon-scan: predicts every protein of FASTA, EMBL/UniProt and GenBank files.
#include "scan/scan_run.h"

int main(int argc, char** argv) { return quilon::tools::run_tool(argc, argv, "quilon-scan", quilon::tools::scan_main); }
