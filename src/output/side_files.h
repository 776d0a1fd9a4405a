// The two optional comma-separated side files: the six profiles, and the two combined
// scores for plotting.
#pragma once

#include <cstdint>
#include <string_view>

#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "run/run_settings.h"
#include "run/text_io.h"

namespace quilon {

// Asks for the file name in the interactive mode when no option gave it; an empty name
// writes no file.
std::string side_file_name(console& con, bool given, std::string_view given_name, bool interactive,
                           std::string_view prompt);

void write_aux_table(console& con, const run_settings& settings, std::string_view residues,
                     const profile_set& profiles);
void write_plot_file(console& con, const run_settings& settings, std::string_view residues,
                     const helix_scores& scores);

}  // namespace quilon
