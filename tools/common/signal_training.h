// Training the signal-peptide model from proteins of known topology. Records whose
// labels begin with a run of S are the examples of a signal peptide ending where the run
// ends; globular records without one and alpha-helical membrane records without an S are
// the examples of a protein start without one (their first helix may be a signal anchor,
// which must not be taken for a signal peptide). Membrane records whose first residues
// are unresolved and beta barrels without an S label are left out: many of them carry a
// signal peptide that their structure does not show.
//
// The model is first counted: each signal peptide is split into its n-, h- and
// c-region (first at its most hydrophobic stretch, then a few times at the best split of
// the counted model), and every table is the log-odds of its counts against the
// residues of the starts without a signal peptide. A discriminative fit then moves the
// values so that true sites score above the threshold and above every other site of
// their protein, and the best site of every protein without a signal peptide below it.
// Last, the threshold is set to leave a given share of those proteins with a call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "common/topology_records.h"

namespace quilon::tools {

struct signal_train_settings {
    std::int32_t longest_signal = 70;
    std::int32_t n_longest = 25;
    std::int32_t h_shortest = 5;
    std::int32_t h_longest = 22;
    std::int32_t c_longest = 15;
    std::int32_t cleavage_first = -5;
    std::int32_t cleavage_last = 3;
    std::int32_t mature_first = 4;
    std::int32_t mature_last = 12;
    std::int32_t segment_window = 19;   // hydrophobic segments behind the site
    std::int32_t segment_threshold = 160;
    std::int32_t downstream_count = 4;  // segment counts told apart (the last: that many or more)
    std::int32_t anchor_start = 700;    // the signal-anchor test (see signal_peptide_model)
    std::int32_t anchor_weight = 100;
    std::int32_t anchor_limit = 300;
    std::int32_t split_rounds = 5;      // re-splits with the counted model
    double pseudo_count = 1.0;          // per table row, spread as the background
    std::int32_t fit_iterations = 300;  // 0: counting only
    double fit_rate = 30.0;             // step in hundredths (scaled per value by its gradients so far)
    double fit_pull = 0.00001;          // pull toward the counted values
    double site_weight = 1.0;           // of the site's log-likelihood; the rest: of detection
    double membrane_weight = 2.0;       // membrane starts against globular starts
    double calibrate_share = 0.04;      // share of the globular starts without one that are called
};

// The long names of the settings' options ("signal-longest", ...), each taking a value.
std::vector<std::string_view> signal_option_names();

// Applies the option of that long name; false for a name it does not know. A known option
// with a bad value sets `error`.
bool apply_signal_option(std::string_view name, std::string_view value, signal_train_settings& settings,
                         std::string& error);
std::string check_signal_settings(const signal_train_settings& settings);
std::string signal_options_help();

enum class signal_group { signal, globular, membrane };

struct signal_example {
    std::string residues;        // upper-cased
    std::int32_t cleavage = 0;   // last residue of the signal peptide; 0 without one
    signal_group group = signal_group::globular;
};

// The examples of the records, in record order; records of no group are left out.
std::vector<signal_example> signal_examples(const std::vector<topology_record>& records,
                                            std::int32_t longest_signal);

// A structure that leaves its first residues unresolved may have lost a signal peptide
// there; a start counts as known when fewer than this many leading residues are unknown.
inline constexpr std::size_t unresolved_start_limit = 12;
bool start_resolved(std::string_view labels);

// The length of the run of S the labels begin with (0 when they begin otherwise).
std::int32_t labelled_signal_length(std::string_view labels);

// What makes the records unfit to train a model on, empty when they will do: the model
// is counted from examples of signal peptides.
std::string check_signal_training_set(const std::vector<topology_record>& records,
                                      const signal_train_settings& settings);

struct signal_training {
    signal_peptide_model model;
    std::vector<std::string> notes;  // settings and counts, for the file's comments
};

// The same for every number of threads.
signal_training train_signal_model(const std::vector<topology_record>& records, const signal_train_settings& settings,
                                   unsigned threads);

}  // namespace quilon::tools
