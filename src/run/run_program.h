// One run of the program, from the command line to the closed report file.
#pragma once

#include <string>
#include <string_view>

#include "quilon.h"
#include "run/output_guard.h"
#include "run/run_settings.h"
#include "sequence/sequence_file.h"
#include "text/text_file.h"

namespace quilon {

// Every record of a run, owned by the run; each stage reads what it needs and fills its own.
struct run_state {
    run_settings settings;
    seq_buffer sequence;
    matrix_set matrices;
    sequence_prediction prediction;
    files_in_use files;
};

// The name of a side file: the option value when the option was given (in both modes),
// else in the interactive mode the line typed after the prompt, else empty. An empty
// name writes no file; a name is used as it stands, blanks included.
std::string side_file_name(console& con, bool given, std::string_view given_name, bool interactive,
                           std::string_view prompt);

// The auxiliary table and the plot file: the name settled as side_file_name says, claimed
// among the files in use, the file opened, written and closed; no name, no file.
void write_aux_side_file(console& con, files_in_use& files, const run_settings& settings, std::string_view residues,
                         const profile_set& profiles);
void write_plot_side_file(console& con, files_in_use& files, const run_settings& settings, std::string_view residues,
                          const helix_scores& scores);

// The whole run: settings, file names, the console dialogue, loading, prediction and the
// report with its side files. Returns normally after the report is closed; a fatal stop
// ends the process instead.
void run_program(console& con, int argc, const char* const* argv, run_state& state);

}  // namespace quilon
