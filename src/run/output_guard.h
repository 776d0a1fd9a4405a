// No output of a run may destroy a file the run reads or has written: before an output is
// opened it is compared, by identity, with the inputs and the outputs named before it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilon {

struct file_use {
    std::string role;  // how the message names it: "sequence file", "report file", ...
    std::string name;
    bool input = false;
};

// The inputs of a run and the outputs named so far, in that order.
struct files_in_use {
    std::vector<file_use> uses;
};

void note_input(files_in_use& files, std::string_view role, std::string_view name);

// Stops the run (error_same_file) when the output `name` is the same file as an existing
// input or as an output of another role; otherwise notes it, once per role. The files are
// looked up at each claim, so an output written since is compared as the file it now is.
// Standard streams, devices and pipes take no part.
void claim_output(files_in_use& files, std::string_view role, std::string_view name);

}  // namespace quilon
