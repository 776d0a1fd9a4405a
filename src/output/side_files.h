// The two optional comma-separated side files: the six profiles, and the two combined
// scores for plotting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "run/run_settings.h"
#include "run/text_io.h"

namespace quilon {

// The name of a side file: the option value when the option was given (in both modes),
// else in the interactive mode the line typed after the prompt, else empty. An empty
// name writes no file; a name is used as it stands, blanks included.
std::string side_file_name(console& con, bool given, std::string_view given_name, bool interactive,
                           std::string_view prompt);

// residues holds the n residues of the sequence; the profiles and scores are indexed 1..n.
void write_aux_table(console& con, const run_settings& settings, std::string_view residues,
                     const profile_set& profiles);
void write_plot_file(console& con, const run_settings& settings, std::string_view residues,
                     const helix_scores& scores);

}  // namespace quilon
