// quilon-scan: predicts every protein of FASTA, EMBL/UniProt and GenBank files.
#include <malloc.h>

#include "scan/scan_run.h"

int main(int argc, char** argv) {
    // Blocks from 256 KiB on (a long entry's prediction, a chunk of input) are given back
    // to the system when freed. Left to itself, the C library raises this bound after the
    // first such block is freed and keeps the memory in every thread's arena, so that the
    // peak would grow with the number of threads that ever predicted a long entry.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return quilon::tools::run_tool(argc, argv, "quilon-scan", quilon::tools::scan_main);
}
