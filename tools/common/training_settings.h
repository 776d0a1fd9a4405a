// Everything a training run is told, from the command line of quilon-train (and of
// quilon-eval --cv, which trains once per fold), and the training run itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix_fit.h"
#include "common/matrix_training.h"

namespace quilon::tools {

struct train_settings {
    count_settings counts;
    fit_settings fit;
    // Share of the globular training proteins without a signal peptide that keeps a
    // helix; negative: the background scale of `counts` is used as it stands.
    double calibrate_share = 0.1;
    std::int32_t min_len = 17;
    std::int32_t max_len = 35;
};

// The long names of the settings' options, each taking a value. The helix lengths are
// "min" and "max" here, the names the matrix file's notes give them; the tools' tables add
// the spelling of every tool, --min-len and --max-len.
std::vector<std::string_view> train_option_names();

// No setting of a training run lies beyond this in size: far larger ones only drive the
// matrices to infinities.
inline constexpr double largest_setting = 1e6;

// Applies the option of that long name; false for a name it does not know. A known option
// with a bad value (one that is not a finite number, or is beyond largest_setting in size,
// for a real-valued one) sets `error`.
bool apply_train_option(std::string_view name, std::string_view value, train_settings& settings, std::string& error);

// A description of what is wrong with the settings, empty when they can be used.
std::string check_train_settings(const train_settings& settings);

// What makes the records unfit to train on, empty when they will do: each orientation's
// matrices need a helix with both flanks known, and the background residues to count
// (those outside the membrane, unless the background is taken from all).
std::string check_training_set(const std::vector<topology_record>& records, const train_settings& settings);

// The options as they would be given on the command line, one per note line.
std::vector<std::string> train_settings_notes(const train_settings& settings);

std::string train_options_help();

trained_matrices train_matrices(const std::vector<topology_record>& records, const train_settings& settings,
                                unsigned threads);

}  // namespace quilon::tools
