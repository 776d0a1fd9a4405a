// The machine-readable formats of a prediction: tsv, gff3, 3line, jsonl and summary. Each
// entry's text is built on its own, so that entries can be formatted in parallel and
// written in input order. With signal peptides looked for first, each format also reports
// them; without, the formats stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quilon.h"
#include "common/sequence_input.h"

namespace quilon::tools {

enum class output_format { tsv, gff3, three_line, jsonl, summary };

// "tsv", "gff3", "3line", "jsonl" or "summary".
std::string format_name(output_format format);

// The lengths the program accepts for its helix bounds.
inline constexpr std::int32_t shortest_helix_bound = 11;
inline constexpr std::int32_t longest_helix_bound = 40;

struct helix_lengths {
    std::int32_t min_len = 17;
    std::int32_t max_len = 35;
};

// What a format writes once, before the first entry (empty for 3line and jsonl); with
// signal peptides, the tsv header has the two signal-peptide columns added.
std::string format_preamble(output_format format, bool signal_peptides = false);

// Appends the lines of one entry. With --signal-peptides `signal` is the entry's call
// (the prediction then being that of the residues behind a signal peptide found) and the
// formats report it; nullptr leaves them as they are without the switch.
void append_entry(std::string& out, output_format format, const sequence_entry& entry,
                  const sequence_prediction& prediction, const helix_lengths& lengths,
                  const signal_peptide_call* signal = nullptr);

void append_tsv(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                const signal_peptide_call* signal = nullptr);
void append_gff3(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                 const signal_peptide_call* signal = nullptr);
void append_three_line(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                       const signal_peptide_call* signal = nullptr);
void append_jsonl(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                  const helix_lengths& lengths, const signal_peptide_call* signal = nullptr);
// One line per protein: id, length, number of helices, N-terminal side (in, out or NA;
// behind a signal peptide that of the mature protein), signal peptide (yes, no, or NA
// without the search) with its cleavage site ("24-25": between residues 24 and 25), and the
// topology in the compact form "i7-29o44-66i" ("S1-24o..." with a signal peptide, NA without
// a model).
void append_summary(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                    const signal_peptide_call* signal = nullptr);

// GFF3 escaping: a seqid keeps only the characters a seqid may hold unescaped; an
// attribute value has tab, line ends, '%', ';', '=', '&', ',' and control characters
// escaped. Both as %XX with upper-case hexadecimal digits.
std::string gff3_seqid(std::string_view id);

// The comment line before the region of an entry whose repeated id was written as
// `written_as`: "# repeated seqid ID, written as ID-2" (both as seqids).
std::string gff3_repeated_id_note(std::string_view id, std::string_view written_as);
std::string gff3_attribute_value(std::string_view value);

}  // namespace quilon::tools
