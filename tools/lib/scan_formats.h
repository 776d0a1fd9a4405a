// The four output formats of quilon-scan. Each entry's text is built on its own, so
// that entries can be formatted in parallel and written in input order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quilon.h"
#include "scan_input.h"
#include "scan_options.h"

namespace quilon::tools {

struct scan_lengths {
    std::int32_t min_len = 17;
    std::int32_t max_len = 35;
};

// What a format writes once, before the first entry (empty for 3line and jsonl).
std::string_view format_preamble(scan_format format);

// Appends the lines of one entry. With --signal-peptides `signal` is the entry's call
// (the prediction then being that of the residues behind a signal peptide found) and the
// formats report it; nullptr leaves them as they are without the switch.
void append_entry(std::string& out, scan_format format, const scan_entry& entry,
                  const sequence_prediction& prediction, const scan_lengths& lengths,
                  const signal_peptide_call* signal = nullptr);

void append_tsv(std::string& out, const scan_entry& entry, const sequence_prediction& prediction,
                const signal_peptide_call* signal = nullptr);
void append_gff3(std::string& out, const scan_entry& entry, const sequence_prediction& prediction,
                 const signal_peptide_call* signal = nullptr);
void append_three_line(std::string& out, const scan_entry& entry, const sequence_prediction& prediction,
                       const signal_peptide_call* signal = nullptr);
void append_jsonl(std::string& out, const scan_entry& entry, const sequence_prediction& prediction,
                  const scan_lengths& lengths, const signal_peptide_call* signal = nullptr);

// GFF3 escaping: a seqid keeps only the characters a seqid may hold unescaped; an
// attribute value has tab, line ends, '%', ';', '=', '&', ',' and control characters
// escaped. Both as %XX with upper-case hexadecimal digits.
std::string gff3_seqid(std::string_view id);
std::string gff3_attribute_value(std::string_view value);

}  // namespace quilon::tools
