// One whole interactive run: fuzzed arguments, sequence file, matrix file and console input.
#include "run_checks.h"

namespace {

void run_once(std::string_view data) { quilon::fuzz::run_whole_program(quilon::fuzz::parse_run_input(data, 4, {})); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(run_once);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quilon::fuzz::check_run_end(quilon::fuzz::run_in_child(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
