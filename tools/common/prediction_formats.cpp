// The machine-readable formats of a prediction, each entry's text built on its own.
//
// Contents
//   1. Signal peptides in every format
//   2. tsv: one row per model helix
//   3. gff3: regions tiling the sequence
//   4. summary: one line per protein
//   5. jsonl: the whole prediction on one line
//   6. The calls: preambles and entries
#include "common/prediction_formats.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "quilon.h"
#include "common/text_escaping.h"
#include "common/topology_regions.h"

namespace quilon::tools {
namespace {

// The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 are enough and the
// conversion cannot fail.
void append_int(std::string& out, std::int64_t value) {
    char digits[24];
    const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, value);
    (void)failure;
    out.append(digits, end);
}

std::int32_t sequence_length(const sequence_entry& entry) { return static_cast<std::int32_t>(entry.residues.size()); }

std::string_view orientation_name(const helix& h) { return h.is_io ? "i-o" : "o-i"; }

// Writes a percent sign and two upper-case hex digits, high half first: ';' is 0x3B, so 3 and 11
// give "%3B".
void append_hex_escape(std::string& out, unsigned char byte) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// Bytes that may stand unescaped in a GFF3 sequence id. The percent sign is not among them, so an
// escape in the result cannot be confused with one already in the id.
bool seqid_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(".:^*$@!+_?-|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control bytes and the characters with a meaning in the attribute column. Bytes from 0x80 up
// pass, so UTF-8 text in a value stays readable, while gff3_seqid escapes them.
bool attribute_escaped(unsigned char c) {
    return c < 0x20 || c == 0x7f || std::string_view("%;=&,").find(static_cast<char>(c)) != std::string_view::npos;
}

// ---- 1. Signal peptides in every format -------------------------------------------------

// The two tsv columns signal_peptide_end (its last residue) and signal_peptide_score,
// each after a tab, "NA" when none was found; nothing when signal is nullptr.
void append_signal_tsv(std::string& out, const signal_peptide_call* signal) {
    // nullptr means the columns are not part of this table, which must agree with the
    // signal_peptides flag given to format_preamble. A search without a result still fills both
    // columns.
    if (signal == nullptr) return;
    if (!signal->found) {
        out += "\tNA\tNA";
        return;
    }
    out += '\t' + std::to_string(signal->length()) + '\t' + std::to_string(signal->score);
}

// A GFF3 signal_peptide feature over residues 1..length() with the score in column 6.
void append_signal_gff3(std::string& out, std::string_view seqid, const signal_peptide_call& signal) {
    // Expects a found signal peptide: append_gff3 calls it only for a length above 0. The id must
    // already be escaped.
    out += seqid;
    out += "\tquilon\tsignal_peptide\t1\t" + std::to_string(signal.length()) + '\t' + std::to_string(signal.score) +
           "\t.\t.\tName=SP\n";
}

// The letters of the 3line format: 'S' over the signal peptide, then those of the regions
// behind it.
std::string signal_topology_letters(const topology_model* model, std::int32_t length, std::int32_t signal_length) {
    // The model may be nullptr; it is handed on to regions_behind_signal as it is.
    std::string letters = topology_letters(regions_behind_signal(model, length, signal_length), length);
    // The bound keeps the fill inside the string when the signal peptide is longer than the
    // letters. With 5 letters and a signal length of 3, the first three become 'S'.
    std::fill_n(letters.begin(), std::min<std::size_t>(letters.size(), static_cast<std::size_t>(signal_length)), 'S');
    return letters;
}

// The jsonl value: null, or {"first":1,"last":...,"score":...,"n_region_end":...,
// "h_region_end":...,"helix_score":...}.
std::string signal_json(const signal_peptide_call& signal) {
    // The test must come first, because best is dereferenced below.
    if (!signal.found) return "null";
    return "{\"first\":1,\"last\":" + std::to_string(signal.length()) + ",\"score\":" + std::to_string(signal.score) +
           ",\"n_region_end\":" + std::to_string(signal.best->n_end) + ",\"h_region_end\":" +
           std::to_string(signal.best->h_end) + ",\"helix_score\":" + std::to_string(signal.helix_score) + "}";
}

// ---- 2. tsv: one row per model helix ----------------------------------------------------

void append_tsv_row(std::string& out, const sequence_entry& entry, std::size_t number, const helix* h,
                    const signal_peptide_call* signal) {
    // Writes one row in the column order of format_preamble. A null helix gives the row of a
    // protein without helices: number 0, four NA positions, orientation "none" and score NA, so
    // the number of columns stays the same.
    out += entry.id;
    out += '\t';
    append_int(out, sequence_length(entry));
    out += '\t';
    append_int(out, static_cast<std::int64_t>(number));
    if (h == nullptr) {
        out += "\tNA\tNA\tNA\tNA\tnone\tNA";
        append_signal_tsv(out, signal);
        out += '\n';
        return;
    }
    // The order from, to, core_start, core_end is that of the header line; change both together.
    for (std::int32_t value : {h->from_pos, h->to_pos, h->core_start, h->core_end}) {
        out += '\t';
        append_int(out, value);
    }
    out += '\t';
    out += orientation_name(*h);
    out += '\t';
    append_int(out, h->score);
    append_signal_tsv(out, signal);
    out += '\n';
}

// ---- 3. gff3: regions tiling the sequence -----------------------------------------------

std::string_view region_type(region_kind kind) {
    switch (kind) {
        case region_kind::inside: return "cytoplasmic_polypeptide_region";
        case region_kind::membrane: return "transmembrane_polypeptide_region";
        case region_kind::outside: return "non_cytoplasmic_polypeptide_region";
    }
    // Reached only by a value that is none of the enumerators; the switch has no default.
    return "cytoplasmic_polypeptide_region";
}

void append_attribute(std::string& out, std::string_view key, std::string_view value) {
    // The attribute column begins right after a tab, so a tab at the end of the text marks the
    // first attribute. Values cannot fake this, because gff3_attribute_value escapes tabs. The
    // text must not be empty here.
    if (out.back() != '\t') out += ';';
    out += key;
    out += '=';
    out += gff3_attribute_value(value);
}

void append_helix_attributes(std::string& out, const helix& h, std::size_t number) {
    append_attribute(out, "Name", "TM" + std::to_string(number));
    append_attribute(out, "orientation", orientation_name(h));
    append_attribute(out, "core_start", std::to_string(h.core_start));
    append_attribute(out, "core_end", std::to_string(h.core_end));
}

// Writes the nine GFF3 columns of one region. Only a region with a helix has a score and
// attributes, and only there is helix_number used; strand and phase are dots in both cases.
void append_gff3_feature(std::string& out, std::string_view seqid, const topology_region& region,
                         std::size_t helix_number) {
    out += seqid;
    out += "\tquilon\t";
    out += region_type(region.kind);
    out += '\t';
    append_int(out, region.first);
    out += '\t';
    append_int(out, region.last);
    out += '\t';
    if (region.tm_helix == nullptr) {
        // The four dots are score, strand, phase and attributes.
        out += ".\t.\t.\t.\n";
        return;
    }
    append_int(out, region.tm_helix->score);
    out += "\t.\t.\t";
    append_helix_attributes(out, *region.tm_helix, helix_number);
    out += '\n';
}

// ---- 4. summary: one line per protein ---------------------------------------------------

std::string_view side_name(std::optional<region_kind> side) {
    // No side is known without regions to take it from, which is why the argument is optional.
    if (!side) return "NA";
    return *side == region_kind::inside ? "in" : "out";
}

// The regions the summary describes: those of the preferred model, behind the signal
// peptide when one was found.
std::vector<topology_region> summary_regions(const sequence_entry& entry, const sequence_prediction& prediction,
                                             std::int32_t signal_length) {
    const topology_model* model = preferred_topology(prediction);
    const std::int32_t n = sequence_length(entry);
    // Tested before the model, since a protein with a signal peptide gets its regions even when
    // there is no preferred model.
    if (signal_length > 0) return regions_behind_signal(model, n, signal_length);
    // No model and a model without helices are treated alike: the list is empty.
    if (model == nullptr || model->helices.empty()) return {};
    return topology_regions(*model, n);
}

// ---- 5. jsonl: the whole prediction on one line -----------------------------------------

struct json_fields {
    // Writes the members of one JSON object into a shared string, adding a comma before each
    // member but the first. The caller writes the braces. A nested object needs its own
    // json_fields on the same string, because the comma state belongs to one object.
    std::string& out;
    bool first = true;

    // Returns the string right after the colon, so the caller must append exactly one value before
    // the next key. The name is written without escaping and has to be plain text.
    std::string& key(std::string_view name) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        return out;
    }
    void number(std::string_view name, std::int64_t value) { append_int(key(name), value); }
    // key puts no quotes around the value; they have to come from json_string.
    void text(std::string_view name, std::string_view value) { key(name) += json_string(value); }
    void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
    void null(std::string_view name) { key(name) += "null"; }
};

void append_json_candidate(std::string& out, const helix& h) {
    out += '{';
    json_fields fields{out};
    fields.number("center", h.center);
    fields.number("from", h.from_pos);
    fields.number("core_start", h.core_start);
    fields.number("to", h.to_pos);
    fields.number("core_end", h.core_end);
    fields.number("score", h.score);
    // A score equal to the threshold counts as significant.
    fields.boolean("significant", h.score >= significance_threshold);
    out += '}';
}

// An empty list gives "[]", so the key is present for a protein without candidates.
void append_json_candidates(std::string& out, const helix_list& list) {
    out += '[';
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k != 0) out += ',';
        append_json_candidate(out, list[k]);
    }
    out += ']';
}

// The report's two-character mark without its padding: "++", "+" or "".
std::string_view bare_mark(std::string_view mark) {
    while (!mark.empty() && mark.front() == ' ') mark.remove_prefix(1);
    // The result is a view into the argument's characters, so the marks must outlive it. " +"
    // becomes "+", and two blanks become "".
    return mark;
}

// Writes one row of the correspondence table. Index 0 stands for no helix on that side and makes
// both the index and its mark null, while an empty mark belongs to a helix that is there but
// carries no preference mark.
void append_json_pair(std::string& out, const helix_candidates& candidates, const correspondence_row& row) {
    const preference_marks marks = row_marks(candidates, row);
    out += '{';
    json_fields fields{out};
    if (row.io_index != 0) fields.number("io", static_cast<std::int64_t>(row.io_index)); else fields.null("io");
    if (row.oi_index != 0) fields.number("oi", static_cast<std::int64_t>(row.oi_index)); else fields.null("oi");
    if (row.io_index != 0) fields.text("io_mark", bare_mark(marks.io_mark)); else fields.null("io_mark");
    if (row.oi_index != 0) fields.text("oi_mark", bare_mark(marks.oi_mark)); else fields.null("oi_mark");
    out += '}';
}

// Writes one topology model. append_jsonl calls it for both the inside and the outside model,
// whichever is preferred.
void append_json_model(std::string& out, const topology_model& model) {
    out += '{';
    json_fields fields{out};
    fields.number("helix_count", static_cast<std::int64_t>(model.helices.size()));
    fields.number("total_score", model.total_score);
    fields.key("helices") += '[';
    for (std::size_t k = 0; k < model.helices.size(); ++k) {
        const helix& h = model.helices[k];
        if (k != 0) out += ',';
        out += '{';
        // A fresh comma state for each helix object; the outer one still belongs to the model.
        json_fields row{out};
        row.number("from", h.from_pos);
        row.number("to", h.to_pos);
        // Both ends belong to the helix: from 10 to 30 is 21 residues. The cast comes before the
        // subtraction, so the sum is done in 64 bits.
        row.number("length", static_cast<std::int64_t>(h.to_pos) - h.from_pos + 1);
        row.number("score", h.score);
        row.text("orientation", orientation_name(h));
        out += '}';
    }
    out += "]}";
}

void append_json_verdict(std::string& out, const model_verdict& verdict) {
    out += '{';
    json_fields fields{out};
    // Without a preferred model there is no strength either, so both are null; counts_differ is
    // written in either case.
    if (verdict.preferred == preferred_model::none) {
        fields.null("preferred");
        fields.null("strength");
    } else {
        fields.text("preferred", verdict.preferred == preferred_model::n_terminus_inside ? "inside" : "outside");
        fields.text("strength", verdict.strong ? "strong" : "slight");
    }
    fields.boolean("counts_differ", verdict.counts_differ);
    out += '}';
}

}  // namespace

// ---- 6. The calls: preambles and entries ------------------------------------------------

std::string gff3_seqid(std::string_view id) {
    // Escapes byte by byte, so "P1 x" becomes "P1%20x". Each byte of a multi-byte character is
    // escaped separately.
    std::string out;
    for (std::size_t k = 0; k < id.size(); ++k) {
        const auto c = static_cast<unsigned char>(id[k]);
        if (seqid_char(c) && !(k == 0 && c == '>')) out += static_cast<char>(c);
        else append_hex_escape(out, c);
    }
    return out;
}

std::string gff3_repeated_id_note(std::string_view id, std::string_view written_as) {
    // Both ids are escaped as in the features, so the note can be matched against the seqid
    // column. The leading '#' makes it a comment to GFF3 readers.
    return "# repeated seqid " + gff3_seqid(id) + ", written as " + gff3_seqid(written_as) + "\n";
}

std::string gff3_attribute_value(std::string_view value) {
    std::string out;
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (attribute_escaped(c)) append_hex_escape(out, c);
        else out += ch;
    }
    // A value such as "a;b" comes back as "a%3Bb". Escaping the percent sign as well keeps the
    // result reversible.
    return out;
}

std::string format_name(output_format chosen) {
    switch (chosen) {
        case output_format::tsv: return "tsv";
        case output_format::gff3: return "gff3";
        case output_format::three_line: return "3line";
        case output_format::jsonl: return "jsonl";
        case output_format::summary: return "summary";
    }
    return "tsv";
}

// Text to be written once before the entries. Only the tsv header depends on signal_peptides; the
// summary header always has the signal columns, and append_summary always fills them.
std::string format_preamble(output_format format, bool signal_peptides) {
    switch (format) {
        case output_format::tsv:
            return std::string("id\tlength\thelix\tfrom\tto\tcore_start\tcore_end\torientation\tscore") +
                   (signal_peptides ? "\tsignal_peptide_end\tsignal_peptide_score\n" : "\n");
        case output_format::gff3: return "##gff-version 3\n";
        case output_format::summary: return "id\tlength\thelices\tn_terminus\tsignal_peptide\tcleavage_site\ttopology\n";
        // These two formats have no header, so the result is empty.
        case output_format::three_line:
        case output_format::jsonl: break;
    }
    return {};
}

// Appends one row per helix of the preferred model, numbered from 1. A protein without helices
// still gets one row, numbered 0, so each entry appears in the table.
void append_tsv(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                const signal_peptide_call* signal) {
    const topology_model* model = preferred_topology(prediction);
    if (model == nullptr || model->helices.empty()) {
        append_tsv_row(out, entry, 0, nullptr, signal);
        return;
    }
    for (std::size_t k = 0; k < model->helices.size(); ++k)
        append_tsv_row(out, entry, k + 1, &model->helices[k], signal);
}

// Appends the sequence-region line, the signal peptide when there is one, then the regions. With
// neither a signal peptide nor a preferred model, the sequence-region line stands alone.
void append_gff3(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                 const signal_peptide_call* signal) {
    const std::string seqid = gff3_seqid(entry.id);
    out += "##sequence-region ";
    out += seqid;
    out += " 1 ";
    append_int(out, sequence_length(entry));
    out += '\n';
    const topology_model* model = preferred_topology(prediction);
    // Length 0 covers both a search that was not made and one that found nothing; this format does
    // not tell them apart.
    const std::int32_t signal_length = signal == nullptr ? 0 : signal->length();
    if (signal_length > 0) append_signal_gff3(out, seqid, *signal);
    else if (model == nullptr) return;
    const std::int32_t n = sequence_length(entry);
    std::size_t helix_number = 0;
    // topology_regions dereferences the model, which is not null in that branch: the return above
    // has dealt with a null model without a signal peptide. regions_behind_signal takes the
    // pointer itself.
    for (const topology_region& region :
         signal_length > 0 ? regions_behind_signal(model, n, signal_length) : topology_regions(*model, n)) {
        // Raised before the feature is written, so the first membrane region is TM1. The number
        // counts the regions written here, while the tsv rows count the helices of the model.
        if (region.kind == region_kind::membrane) ++helix_number;
        append_gff3_feature(out, seqid, region, helix_number);
    }
}

// Appends the header, the residues and the topology letters, a line each. The label combines two
// independent findings: SP for a signal peptide and TM for at least one helix, with GLOB when
// there is neither.
void append_three_line(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                       const signal_peptide_call* signal) {
    const topology_model* model = preferred_topology(prediction);
    // Also guards the dereference further down: without helices an empty region list is used and
    // the model is not touched.
    const bool membrane = model != nullptr && !model->helices.empty();
    const std::int32_t signal_length = signal == nullptr ? 0 : signal->length();
    out += '>';
    out += entry.id;
    if (signal_length > 0) out += membrane ? " | SP+TM\n" : " | SP\n";
    else out += membrane ? " | TM\n" : " | GLOB\n";
    out += entry.residues;
    out += '\n';
    const std::int32_t n = sequence_length(entry);
    if (signal_length > 0) out += signal_topology_letters(model, n, signal_length);
    else out += topology_letters(membrane ? topology_regions(*model, n) : std::vector<topology_region>{}, n);
    out += '\n';
}

void append_summary(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                    const signal_peptide_call* signal) {
    const std::int32_t signal_length = signal == nullptr ? 0 : signal->length();
    const std::vector<topology_region> regions = summary_regions(entry, prediction, signal_length);
    // Counted over the regions, not the model's helices, so the number agrees with the topology
    // column even when a signal peptide changes the regions.
    const auto helices = std::count_if(regions.begin(), regions.end(),
                                       [](const topology_region& r) { return r.kind == region_kind::membrane; });
    out += entry.id;
    out += '\t';
    append_int(out, sequence_length(entry));
    out += '\t';
    append_int(out, helices);
    out += '\t';
    out += side_name(first_side(regions));
    // Three cases: no search gives NA, a search without a result gives "no", and a found peptide
    // gives "yes" with the cleavage site between its last residue and the next. Length 21 gives
    // "21-22".
    if (signal == nullptr) out += "\tNA\tNA\t";
    else if (signal_length == 0) out += "\tno\tNA\t";
    else out += "\tyes\t" + std::to_string(signal_length) + '-' + std::to_string(signal_length + 1) + '\t';
    // The signal peptide opens the topology text, as in "S1-21" for length 21, and the regions are
    // appended behind it.
    std::string topology = signal_length > 0 ? "S1-" + std::to_string(signal_length) : std::string();
    append_compact_topology(topology, regions);
    out += topology.empty() ? "NA" : topology;
    out += '\n';
}

// Appends the whole prediction as one object and a newline, the newline being what separates
// entries. Candidates and both models are written in full, so a reader need not rely on the
// verdict.
void append_jsonl(std::string& out, const sequence_entry& entry, const sequence_prediction& prediction,
                  const helix_lengths& lengths, const signal_peptide_call* signal) {
    const helix_candidates& candidates = prediction.candidates;
    out += '{';
    json_fields fields{out};
    fields.text("id", entry.id);
    fields.text("description", entry.description);
    fields.number("length", sequence_length(entry));
    fields.number("min_len", lengths.min_len);
    fields.number("max_len", lengths.max_len);
    append_json_candidates(fields.key("io_helices"), candidates.io_helices);
    append_json_candidates(fields.key("oi_helices"), candidates.oi_helices);
    fields.key("correspondence") += '[';
    const std::vector<correspondence_row> rows = correspondence_rows(candidates);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (k != 0) out += ',';
        append_json_pair(out, candidates, rows[k]);
    }
    out += ']';
    fields.key("models") += '{';
    // Shares the string with fields but keeps its own comma state. fields must not be used again
    // until the closing brace below is written.
    json_fields models{out};
    append_json_model(models.key("inside"), prediction.inside);
    append_json_model(models.key("outside"), prediction.outside);
    out += '}';
    append_json_verdict(fields.key("verdict"), prediction.verdict);
    // Without a search the key is left out; a search that found nothing writes it with null.
    // Readers can tell the two apart.
    if (signal != nullptr) fields.key("signal_peptide") += signal_json(*signal);
    out += "}\n";
}

// Picks the writer for the format. Each one appends to the string and leaves what is there, so
// several entries can be gathered in it. Only jsonl uses the helix lengths.
void append_entry(std::string& out, output_format format, const sequence_entry& entry,
                  const sequence_prediction& prediction, const helix_lengths& lengths,
                  const signal_peptide_call* signal) {
    switch (format) {
        case output_format::tsv: return append_tsv(out, entry, prediction, signal);
        case output_format::gff3: return append_gff3(out, entry, prediction, signal);
        case output_format::three_line: return append_three_line(out, entry, prediction, signal);
        case output_format::jsonl: return append_jsonl(out, entry, prediction, lengths, signal);
        case output_format::summary: return append_summary(out, entry, prediction, signal);
    }
}

}  // namespace quilon::tools
