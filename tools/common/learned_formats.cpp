/*
 * Writes one predicted topology as text in one of five output formats. append_learned_entry picks
 * the writer, and each writer appends to the caller's string, so entries can be collected in one
 * buffer. Apart from tsv, the writers derive their regions or letter line from
 * learned_topology_letters, which turns the per-residue classes into I, O, M and S; gff3 and the
 * compact topology then group these letters into runs and pair each M run with the next helix. The
 * classes and the helix list must therefore describe the same topology.
 */
#include "common/learned_formats.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/text_escaping.h"

namespace quilon::tools {
namespace {

std::string_view orientation_name(crossing c) { return c == crossing::inside_to_outside ? "i-o" : "o-i"; }

std::int32_t length_of(const sequence_entry& entry) { return static_cast<std::int32_t>(entry.residues.size()); }

// Residues are numbered from 1, so an end of 0 can stand for no signal peptide.
bool has_signal(const decoded_topology& t) { return t.signal_peptide_end > 0; }

// A stretch of residues of one letter of learned_topology_letters, 1-based inclusive.
struct letter_run {
    char letter = 'I';
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// "IIMMMO" gives I 1-2, M 3-5 and O 6-6; an empty string gives no runs. Neighbouring helices with
// no other letter between them would merge into one M run.
std::vector<letter_run> letter_runs(const std::string& letters) {
    std::vector<letter_run> runs;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        if (runs.empty() || runs.back().letter != letters[i]) runs.push_back({letters[i], position, position});
        else runs.back().last = position;
    }
    return runs;
}

// ---- tsv ---------------------------------------------------------------------------

void append_signal_columns(std::string& out, const decoded_topology& t) {
    // Both columns are written in either case, so each row keeps the same number of fields.
    if (!has_signal(t)) {
        out += "\tNA\tNA";
        return;
    }
    out += '\t' + std::to_string(t.signal_peptide_end) + '\t' + probability_text(t.signal_peptide_confidence);
}

void append_tsv(std::string& out, const sequence_entry& entry, const decoded_topology& t) {
    const std::string start = entry.id + '\t' + std::to_string(length_of(entry)) + '\t';
    // A protein without helices still gets one row, with helix number 0, so that it does not
    // vanish from the table. The loop below then has nothing to add.
    if (t.helices.empty()) {
        out += start + "0\tNA\tNA\tNA\tNA\tnone\tNA";
        append_signal_columns(out, t);
        out += '\n';
    }
    for (std::size_t k = 0; k < t.helices.size(); ++k) {
        const decoded_helix& h = t.helices[k];
        out += start + std::to_string(k + 1) + '\t' + std::to_string(h.first) + '\t' + std::to_string(h.last) +
               "\tNA\tNA\t" + std::string(orientation_name(h.orientation)) + '\t' + probability_text(h.confidence);
        append_signal_columns(out, t);
        out += '\n';
    }
}

// ---- gff3 --------------------------------------------------------------------------

std::string_view region_type(char letter) {
    switch (letter) {
        case 'M': return "transmembrane_polypeptide_region";
        case 'O': return "non_cytoplasmic_polypeptide_region";
        // Covers 'I'; the caller skips 'S' before asking.
        default: return "cytoplasmic_polypeptide_region";
    }
}

void append_gff3(std::string& out, const sequence_entry& entry, const decoded_topology& t) {
    const std::string seqid = gff3_seqid(entry.id);
    out += "##sequence-region " + seqid + " 1 " + std::to_string(length_of(entry)) + '\n';
    if (has_signal(t)) {
        out += seqid + "\tquilon\tsignal_peptide\t1\t" + std::to_string(t.signal_peptide_end) + '\t' +
               probability_text(t.signal_peptide_confidence) + "\t.\t.\tName=SP\n";
    }
    // A globular protein without a signal peptide has only its sequence-region line.
    if (t.helices.empty() && !has_signal(t)) return;
    std::size_t helix_number = 0;
    for (const letter_run& run : letter_runs(learned_topology_letters(t))) {
        // The signal peptide was already written above, with its confidence.
        if (run.letter == 'S') continue;
        out += seqid + "\tquilon\t" + std::string(region_type(run.letter)) + '\t' + std::to_string(run.first) + '\t' +
               std::to_string(run.last) + '\t';
        if (run.letter != 'M') {
            out += ".\t.\t.\t.\n";
            continue;
        }
        // The index is used before it is raised, so helices[0] is named TM1. This relies on the
        // helices being in sequence order with one M run for each.
        const decoded_helix& h = t.helices[helix_number++];
        out += probability_text(h.confidence) + "\t.\t.\tName=TM" + std::to_string(helix_number) +
               ";orientation=" + std::string(orientation_name(h.orientation)) + '\n';
    }
}

// ---- 3line -------------------------------------------------------------------------

void append_three_line(std::string& out, const sequence_entry& entry, const decoded_topology& t) {
    const bool membrane = !t.helices.empty();
    out += '>' + entry.id;
    if (has_signal(t)) out += membrane ? " | SP+TM\n" : " | SP\n";
    else out += membrane ? " | TM\n" : " | GLOB\n";
    // The letters line up under the residues only when there is one class for each residue.
    out += entry.residues + '\n' + learned_topology_letters(t) + '\n';
}

// ---- summary -----------------------------------------------------------------------

// The compact topology: the side before, between and after the helix ranges ("i7-29o"),
// led by "S1-24" for a signal peptide; NA for a globular protein without one.
std::string compact_topology(const decoded_topology& t) {
    // A signal peptide to 24, an outside loop, a helix 41-61 and an inside end give
    // "S1-24o41-61i". S runs match neither branch of the loop, since the prefix already covers
    // them.
    if (t.helices.empty() && !has_signal(t)) return "NA";
    std::string text = has_signal(t) ? "S1-" + std::to_string(t.signal_peptide_end) : std::string();
    // A digit at the end means that no side letter has followed the last range yet.
    const auto ends_in_range = [&text] { return !text.empty() && text.back() >= '0' && text.back() <= '9'; };
    std::size_t helix = 0;
    for (const letter_run& run : letter_runs(learned_topology_letters(t))) {
        if (run.letter == 'I' || run.letter == 'O') {
            text += run.letter == 'I' ? 'i' : 'o';
        } else if (run.letter == 'M') {
            // A helix at the N-terminus still gets the side before it.
            const bool inward = t.helices[helix++].orientation == crossing::outside_to_inside;
            // With no loop before the first helix, the side comes from its orientation: an i-o
            // helix at 1-20 starts the text as "i1-20".
            if (text.empty()) text += inward ? 'o' : 'i';
            text += std::to_string(run.first) + '-' + std::to_string(run.last);
        }
    }
    // A helix that reaches the last residue has no loop after it, so the closing side is where it
    // leads: "i1-20" becomes "i1-20o".
    if (!t.helices.empty() && ends_in_range()) text += t.helices.back().orientation == crossing::inside_to_outside ? 'o' : 'i';
    return text;
}

void append_summary(std::string& out, const sequence_entry& entry, const decoded_topology& t) {
    out += entry.id + '\t' + std::to_string(length_of(entry)) + '\t' + std::to_string(t.helices.size()) + '\t';
    // n_terminal_side is used only when there are helices. Otherwise a signal peptide gives "out",
    // in line with the O letters of such a protein, and its absence gives NA.
    if (!t.helices.empty()) out += t.n_terminal_side == loop_side::inside ? "in" : "out";
    else out += has_signal(t) ? "out" : "NA";
    if (has_signal(t)) {
        // The cleavage site is written as the residues on either side of it: a signal peptide
        // ending at 24 gives "24-25".
        out += "\tyes\t" + std::to_string(t.signal_peptide_end) + '-' + std::to_string(t.signal_peptide_end + 1);
    } else {
        out += "\tno\tNA";
    }
    out += '\t' + compact_topology(t) + '\n';
}

// ---- jsonl -------------------------------------------------------------------------

void append_json_probabilities(std::string& out, const std::vector<float>& log_probabilities) {
    // The order must match the class columns of log_probabilities, because names and values share
    // the index c.
    constexpr std::string_view names[residue_class_count] = {"signal_peptide", "inside", "outside", "helix_io",
                                                             "helix_oi"};
    out += ",\"probabilities\":{";
    // The values are stored residue by residue, one per class. With five classes, class 3 of
    // residue 2, both counted from 0, is at 2 * 5 + 3 = 13. The output turns this round into one
    // array per class.
    const std::size_t residues = log_probabilities.size() / residue_class_count;
    for (std::size_t c = 0; c < residue_class_count; ++c) {
        if (c != 0) out += ',';
        out += '"' + std::string(names[c]) + "\":[";
        for (std::size_t i = 0; i < residues; ++i) {
            if (i != 0) out += ',';
            // The stored values are logarithms, so exp brings them back to the 0 to 1 range.
            out += probability_text(std::exp(log_probabilities[i * residue_class_count + c]));
        }
        out += ']';
    }
    out += '}';
}

// Builds one object on one line. Keys for an absent signal peptide or N-terminal side stay, with
// null, so readers find them in each record; only "probabilities" may be missing. Id and
// description are free text and go through json_string, while the topology holds just the letters
// I, O, M and S and needs no escaping.
void append_jsonl(std::string& out, const sequence_entry& entry, const learned_prediction& prediction) {
    const decoded_topology& t = prediction.topology;
    out += "{\"id\":" + json_string(entry.id) + ",\"description\":" + json_string(entry.description) +
           ",\"length\":" + std::to_string(length_of(entry)) + ",\"method\":\"learned\",\"signal_peptide\":";
    if (has_signal(t)) {
        out += "{\"first\":1,\"last\":" + std::to_string(t.signal_peptide_end) +
               ",\"confidence\":" + probability_text(t.signal_peptide_confidence) + '}';
    } else {
        out += "null";
    }
    out += ",\"helices\":[";
    for (std::size_t k = 0; k < t.helices.size(); ++k) {
        const decoded_helix& h = t.helices[k];
        if (k != 0) out += ',';
        out += "{\"from\":" + std::to_string(h.first) + ",\"to\":" + std::to_string(h.last) +
               ",\"length\":" + std::to_string(h.last - h.first + 1) + ",\"orientation\":\"" +
               std::string(orientation_name(h.orientation)) + "\",\"confidence\":" + probability_text(h.confidence) +
               '}';
    }
    out += "],\"n_terminal_side\":";
    if (t.helices.empty()) out += "null";
    else out += t.n_terminal_side == loop_side::inside ? "\"inside\"" : "\"outside\"";
    out += ",\"topology\":\"" + learned_topology_letters(t) + '"';
    // Left out altogether when the prediction carries no per-residue values.
    if (!prediction.log_probabilities.empty()) append_json_probabilities(out, prediction.log_probabilities);
    out += "}\n";
}

}  // namespace

std::string probability_text(double probability) {
    char digits[32];
    // to_chars ignores the locale, so the decimal separator is always a point. Three decimals are
    // kept, trailing zeros included: 0.98765 gives "0.988" and 1 gives "1.000". The buffer is
    // ample for values between 0 and 1.
    const auto [end, failure] =
        std::to_chars(digits, digits + sizeof digits, probability, std::chars_format::fixed, 3);
    (void)failure;
    return std::string(digits, end);
}

std::string learned_topology_letters(const decoded_topology& t) {
    std::string letters(t.classes.size(), 'I');
    const bool globular = t.helices.empty();
    for (std::size_t i = 0; i < t.classes.size(); ++i) {
        switch (t.classes[i]) {
            case residue_class::signal_peptide: letters[i] = 'S'; break;
            case residue_class::inside: letters[i] = globular && has_signal(t) ? 'O' : 'I'; break;
            case residue_class::outside: letters[i] = globular && !has_signal(t) ? 'I' : 'O'; break;
            case residue_class::helix_inside_to_outside:
            case residue_class::helix_outside_to_inside: letters[i] = 'M'; break;
        }
    }
    return letters;
}

std::string learned_preamble(output_format format) { return format_preamble(format, true); }

void append_learned_entry(std::string& out, output_format format, const sequence_entry& entry,
                          const learned_prediction& prediction) {
    // Only jsonl receives the whole prediction, as it alone writes the per-residue probabilities.
    switch (format) {
        case output_format::tsv: return append_tsv(out, entry, prediction.topology);
        case output_format::gff3: return append_gff3(out, entry, prediction.topology);
        case output_format::three_line: return append_three_line(out, entry, prediction.topology);
        case output_format::jsonl: return append_jsonl(out, entry, prediction);
        case output_format::summary: return append_summary(out, entry, prediction.topology);
    }
}

}  // namespace quilon::tools
