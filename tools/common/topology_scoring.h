// Scoring predicted helices against observed topologies with the usual measures: per
// segment recall and precision, Qok (every observed helix found and no extra one), the
// topology (Qok and the N-terminal side right), and for globular proteins the share
// that is given a helix at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quilon.h"
#include "common/parallel_work.h"
#include "common/topology_records.h"

namespace quilon::tools {

inline constexpr std::int32_t min_match_overlap = 5;

struct predicted_helix {
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool is_io = false;
    bool has_orientation = true;  // false for predictors that give none
};

// The helices of the preferred model (none when there is no model). Where two model
// helices share end residues, the shared stretch is split in the middle.
std::vector<predicted_helix> scored_helices(const sequence_prediction& prediction);
std::vector<predicted_helix> split_shared_ends(std::vector<predicted_helix> helices);

std::int32_t overlap(const segment& a, const predicted_helix& b);

// For each predicted helix the index of the observed helix it matches, or -1. A match
// needs an overlap of at least min_match_overlap residues; each observed and each
// predicted helix takes part in at most one match, and as many pairs are matched as
// possible.
std::vector<int> match_helices(const std::vector<segment>& observed, const std::vector<predicted_helix>& predicted);

struct record_outcome {
    record_kind kind = record_kind::globular;
    bool long_record = false;        // 6000 residues or more
    std::int32_t observed = 0;       // observed helices
    std::int32_t matched = 0;
    std::int32_t false_helices = 0;  // unmatched predictions that count
    std::int32_t ignored = 0;        // unmatched predictions lying on unknown residues
    std::int32_t predicted = 0;      // every predicted helix
    bool qok = false;
    bool topology_ok = false;
};

record_outcome score_record(const topology_record& record, const std::vector<predicted_helix>& predicted);

struct evaluation_totals {
    std::int32_t membrane = 0;
    std::int32_t observed = 0;
    std::int32_t matched = 0;
    std::int32_t predicted_counted = 0;  // matched + false
    std::int32_t qok = 0;
    std::int32_t topology = 0;
    std::int32_t globular = 0;
    std::int32_t globular_with_helix = 0;
    std::int32_t signal = 0;
    std::int32_t signal_with_helix = 0;
    std::int32_t beta_skipped = 0;
    std::int32_t long_records = 0;
};

void add_outcome(evaluation_totals& totals, const record_outcome& outcome);
evaluation_totals sum_outcomes(const std::vector<record_outcome>& outcomes);
evaluation_totals sum_totals(const std::vector<evaluation_totals>& parts);

struct evaluation_rates {
    double recall = 0;
    double precision = 0;
    double qok = 0;
    double topology = 0;
    double globular_fp = 0;  // without a signal peptide
    double signal_fp = 0;
};
evaluation_rates rates_of(const evaluation_totals& totals);


// Predicts every record (residues upper-cased) and scores the preferred model; the
// outcomes are in the order of the records, whatever the number of threads.
std::vector<record_outcome> evaluate_records(const matrix_set& matrices, const std::vector<topology_record>& records,
                                             std::int32_t min_len, std::int32_t max_len, unsigned threads);

// "name\tvalue..." header and row for the machine-readable output.
std::string totals_tsv_header();
std::string totals_tsv_row(const std::string& label, const evaluation_totals& totals);
// Human-readable block of the figures.
std::string totals_text(const std::string& title, const evaluation_totals& totals);

}  // namespace quilon::tools
