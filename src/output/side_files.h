// The two optional comma-separated side files: the six profiles, and the two combined
// scores for plotting. The run names and opens the file; the writers fill it.
#pragma once

#include <cstdint>
#include <string_view>

#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

// residues holds the n residues of the sequence; the profiles and scores are indexed 1..n.
void write_aux_table(text_file& outfile, std::string_view seq_file_name, std::string_view residues,
                     const profile_set& profiles);
void write_plot_file(text_file& outfile, std::string_view seq_file_name, std::int32_t min_len,
                     std::int32_t max_len, std::string_view residues, const helix_scores& scores);

}  // namespace quilon
