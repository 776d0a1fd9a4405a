// What quilon-scan writes about signal peptides with --signal-peptides. Without the
// switch the formats stay as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "scan_options.h"
#include "scan_topology.h"

namespace quilon::tools {

// The format's preamble with the signal-peptide columns added to the tsv header.
std::string signal_preamble(scan_format format);

// The two tsv columns signal_peptide_end (its last residue) and signal_peptide_score,
// each after a tab, "NA" when none was found; nothing when signal is nullptr.
void append_signal_tsv(std::string& out, const signal_peptide_call* signal);

// A GFF3 signal_peptide feature over residues 1..length() with the score in column 6.
void append_signal_gff3(std::string& out, std::string_view seqid, const signal_peptide_call& signal);

// The regions behind a signal peptide of signal_length residues: those of the model from
// residue signal_length + 1 on (the helices all lie there), or, without a model or
// helices, one outside region, the mature protein having been led out of the cell.
std::vector<topology_region> regions_behind_signal(const topology_model* model, std::int32_t length,
                                                   std::int32_t signal_length);

// The letters of the 3line format: 'S' over the signal peptide, then those of the regions
// behind it.
std::string signal_topology_letters(const topology_model* model, std::int32_t length, std::int32_t signal_length);

// The jsonl value: null, or {"first":1,"last":...,"score":...,"n_region_end":...,
// "h_region_end":...,"helix_score":...}.
std::string signal_json(const signal_peptide_call& signal);

// The model the scanner uses: the file named, or the one that goes with the matrix file.
// nullptr with `error` set when it cannot be read.
std::unique_ptr<signal_peptide_model> load_scan_signal_model(const std::string& named_file,
                                                             const std::string& matrix_file, std::string& error);

}  // namespace quilon::tools
