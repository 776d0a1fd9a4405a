/*
 * Turns a signal-peptide call into the pieces that the output formats add to an entry, and loads
 * the model behind such calls. The region list is the base of the topology letters, so both agree
 * on where the mature protein begins.
 */
#include "signal_output.h"

#include <algorithm>

#include "scan_formats.h"
#include "signal_files.h"

namespace quilon::tools {

std::string signal_preamble(scan_format format) {
    std::string preamble(format_preamble(format));
    if (format != scan_format::tsv) return preamble;
    // Takes off the line end so that the two columns join the header line; this relies on the tsv
    // preamble ending in a newline.
    preamble.pop_back();
    return preamble + "\tsignal_peptide_end\tsignal_peptide_score\n";
}

void append_signal_tsv(std::string& out, const signal_peptide_call* signal) {
    if (signal == nullptr) return;
    // Both columns are filled even without a find, which keeps the row as wide as the header.
    if (!signal->found) {
        out += "\tNA\tNA";
        return;
    }
    out += '\t' + std::to_string(signal->length()) + '\t' + std::to_string(signal->score);
}

void append_signal_gff3(std::string& out, std::string_view seqid, const signal_peptide_call& signal) {
    out += seqid;
    out += "\tquilon\tsignal_peptide\t1\t" + std::to_string(signal.length()) + '\t' + std::to_string(signal.score) +
           "\t.\t.\tName=SP\n";
}

std::vector<topology_region> regions_behind_signal(const topology_model* model, std::int32_t length,
                                                   std::int32_t signal_length) {
    std::vector<topology_region> regions;
    if (model != nullptr && !model->helices.empty()) {
        for (topology_region region : topology_regions(*model, length)) {
            // With a signal of 20 residues, a region 1 to 30 becomes 21 to 30, while one from 1 to
            // 15 would become 21 to 15 and is dropped.
            region.first = std::max(region.first, signal_length + 1);
            if (region.first <= region.last) regions.push_back(region);
        }
        return regions;
    }
    // A signal that covers the whole sequence leaves no residue behind it, and the list stays
    // empty.
    if (signal_length < length) regions.push_back({region_kind::outside, signal_length + 1, length, nullptr});
    return regions;
}

std::string signal_topology_letters(const topology_model* model, std::int32_t length, std::int32_t signal_length) {
    std::string letters = topology_letters(regions_behind_signal(model, length, signal_length), length);
    // The count is capped at the number of letters, so a signal longer than the text cannot write
    // past its end.
    std::fill_n(letters.begin(), std::min<std::size_t>(letters.size(), static_cast<std::size_t>(signal_length)), 'S');
    return letters;
}

std::string signal_json(const signal_peptide_call& signal) {
    // This test must come first, as best is dereferenced below.
    if (!signal.found) return "null";
    return "{\"first\":1,\"last\":" + std::to_string(signal.length()) + ",\"score\":" + std::to_string(signal.score) +
           ",\"n_region_end\":" + std::to_string(signal.best->n_end) + ",\"h_region_end\":" +
           std::to_string(signal.best->h_end) + ",\"helix_score\":" + std::to_string(signal.helix_score) + "}";
}

std::unique_ptr<signal_peptide_model> load_scan_signal_model(const std::string& named_file,
                                                             const std::string& matrix_file, std::string& error) {
    signal_model_read read =
        read_signal_peptide_file(named_file.empty() ? locate_signal_file(matrix_file) : named_file);
    // Assigned on success too, so an old message in error is cleared.
    error = read.error;
    if (!error.empty()) return nullptr;
    return std::make_unique<signal_peptide_model>(std::move(read.model));
}

}  // namespace quilon::tools
