// One run of the program, from the command line to the closed report file.
#pragma once

#include "matrix/score_matrix.h"
#include "prediction/helix.h"
#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "run/run_settings.h"
#include "run/text_io.h"
#include "sequence/seq_buffer.h"

namespace quilon {

// Every record of a run, owned by the run; each stage reads what it needs and fills its own.
struct run_state {
    run_settings settings;
    seq_buffer sequence;
    matrix_set matrices;
    profile_set profiles;
    helix_scores scores;
    helix_candidates candidates;
};

bool file_exists(std::string_view name);
std::string environment_value(const char* name);

// Steps 1 to 15 of a run. Returns normally after the report is closed; a fatal stop ends
// the process instead.
void run_program(console& con, int argc, const char* const* argv, run_state& state);

}  // namespace quilon
