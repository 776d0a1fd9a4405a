// The options of a training run on the command line, shared by quilon-train and
// quilon-eval (whose --cv trains once per fold).
#pragma once

#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/signal_training.h"
#include "common/training_settings.h"

namespace quilon::tools {

// Ids the entries take; a tool's own ids stay below them.
enum training_option_id : int {
    training_setting_option = 1000,
    signal_setting_option,
    min_len_option,
    max_len_option,
};

// Appends the settings of the matrices and of the signal-peptide model, and the helix
// lengths as --min-len/--max-len.
void add_training_options(std::vector<option_definition>& table);

// Applies a given option when it is one of these (true), setting `error` for a bad value.
bool apply_training_option(const given_option& given, train_settings& settings,
                           signal_train_settings& signal_settings, std::string& error);

// The most threads --threads takes, as quilon-scan and quilon-serve take.
inline constexpr unsigned most_training_threads = 1024;

// A whole decimal count of threads from 0 to most_training_threads; false for anything else.
bool parse_thread_count(std::string_view text, unsigned& threads);

// The error for a --threads value parse_thread_count does not take.
std::string thread_count_error(std::string_view text);

}  // namespace quilon::tools
