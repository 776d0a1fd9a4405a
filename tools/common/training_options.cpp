/*
 * Puts the matrix settings and the signal-peptide settings into one option table and hands each
 * given option back to the group it belongs to. The id selects the group and the long name selects
 * the setting within it. The helix lengths have ids of their own because the settings know them as
 * min and max, not by their command-line names.
 */
#include "common/training_options.h"

#include <charconv>

namespace quilon::tools {

void add_training_options(std::vector<option_definition>& table) {
    table.push_back({"min-len", '\0', option_value::required, min_len_option});
    table.push_back({"max-len", '\0', option_value::required, max_len_option});
    const std::vector<std::string_view> training = train_option_names();
    add_value_options(table, training, training_setting_option);
    const std::vector<std::string_view> signal = signal_option_names();
    add_value_options(table, signal, signal_setting_option);
}

bool apply_training_option(const given_option& given, train_settings& settings,
                           signal_train_settings& signal_settings, std::string& error) {
    const std::string_view name = given.definition->long_name;
    // Rewords the error to show the option as typed. It expects error to be empty on entry, and
    // returns true even for a bad value, since the option was recognised.
    const auto helix_length = [&](std::string_view setting) {
        apply_train_option(setting, given.value, settings, error);
        if (!error.empty()) error = "bad value in --" + std::string(name) + "=" + given.value;
        return true;
    };
    switch (given.definition->id) {
        case min_len_option: return helix_length("min");
        case max_len_option: return helix_length("max");
        case training_setting_option: return apply_train_option(name, given.value, settings, error);
        case signal_setting_option: return apply_signal_option(name, given.value, signal_settings, error);
        default: return false;
    }
}

bool parse_thread_count(std::string_view text, unsigned& threads) {
    unsigned count = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars stops at the first non-digit, so "8x" is caught only by the end pointer; overflow
    // shows in ec. On failure threads keeps its old value.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (count > most_training_threads) return false;
    threads = count;
    return true;
}

std::string thread_count_error(std::string_view text) {
    return "bad value in --threads=" + std::string(text) + " (a whole number from 0 to " +
           std::to_string(most_training_threads) + ")";
}

}  // namespace quilon::tools
