/*
 * Turns protein records with known topology into a background and six position tables of letter
 * frequencies, and lays them out as the seven sections of a matrix file. train_by_counting gathers
 * the helices whose two flanks lie on different sides, computes the background, then counts and
 * smooths one window table for each role. The result keeps plain fractions and a separate
 * background scale. count_matrices applies that scale and the file's units, and feeds the file
 * text, the finiteness check and the log-odds conversion alike. The six tables follow the order of
 * matrix_roles throughout, one place behind the file sections because the background comes first.
 */
#include "common/matrix_training.h"

#include <cmath>

#include "common/number_format.h"

namespace quilon::tools {

namespace {

// Table values are written in thousandths, so 0.05 becomes 50. The factor cancels when a reader
// divides by the sum of the window position.
constexpr double frequency_unit = 1000.0;

// Both cases of H and B count as membrane; every other label leaves its residue in a non-membrane
// background.
bool is_membrane_label(char c) { return c == 'H' || c == 'h' || c == 'B' || c == 'b'; }



// Window position layout.anchor falls on anchor_pos and the others follow in step. With anchor_pos
// 5 and layout.anchor 10, position 1 would lie on residue -4 and position 6 is the first one
// counted.
void count_window(const topology_record& record, std::int32_t anchor_pos, const window_layout& layout,
                  std::vector<letter_values>& counts) {
    const auto n = static_cast<std::int32_t>(record.residues.size());
    for (std::int32_t i = 1; i <= layout.length; ++i) {
        const std::int32_t q = anchor_pos + i - layout.anchor;
        // A window reaching past either end of the sequence still contributes the positions that
        // exist, so columns of one table can rest on different numbers of residues.
        if (q < 1 || q > n) continue;
        const int k = residue_index(record.residues[static_cast<std::size_t>(q - 1)]);
        if (k >= 0) counts[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k)] += 1.0;
    }
}

// Adds the pseudo-count in the proportions of the background, then mixes in the background again
// with weight shrink. With 8 of 19 counts, pseudo 1, background 0.05 and shrink 0.3, raw is 8.05 /
// 20 = 0.4025 and the result 0.7 × 0.4025 + 0.3 × 0.05 = 0.29675. The result adds up to 1 as long
// as the background does.
letter_values smoothed(const letter_values& counts, const letter_values& background, double pseudo, double shrink) {
    double total = pseudo;
    for (double c : counts) total += c;
    letter_values freq{};
    for (std::size_t a = 0; a < counts.size(); ++a) {
        // A column without counts and without a pseudo-count would give 0 / 0, so it takes the
        // background itself.
        const double raw = total > 0.0 ? (counts[a] + pseudo * background[a]) / total : background[a];
        freq[a] = (1.0 - shrink) * raw + shrink * background[a];
    }
    return freq;
}

// Each helix of the role's orientation adds one window with equal weight. When there is none, the
// columns come out equal to the background.
position_table count_table(const std::vector<oriented_helix>& helices, matrix_role role,
                           const count_settings& settings, const letter_values& background) {
    const window_layout layout = role_layout(role, settings);
    std::vector<letter_values> counts(static_cast<std::size_t>(layout.length), letter_values{});
    for (const auto& h : helices) {
        if (h.is_io != role_is_io(role)) continue;
        count_window(*h.record, anchor_position(role, h.span, settings.end_anchor), layout, counts);
    }
    const bool center = role == matrix_role::io_center || role == matrix_role::oi_center;
    const double shrink = center ? settings.center_shrink : settings.end_shrink;
    position_table table{layout.anchor, {}};
    for (const auto& c : counts) table.frequencies.push_back(smoothed(c, background, settings.pseudo_count, shrink));
    return table;
}

std::string_view role_comment(matrix_role role) {
    switch (role) {
        case matrix_role::io_center: return "centre of inside-to-outside helices";
        case matrix_role::oi_center: return "centre of outside-to-inside helices";
        case matrix_role::io_nt: return "N-terminal end of inside-to-outside helices";
        case matrix_role::oi_nt: return "N-terminal end of outside-to-inside helices";
        case matrix_role::io_ct: return "C-terminal end of inside-to-outside helices";
        case matrix_role::oi_ct: return "C-terminal end of outside-to-inside helices";
    }
    return "";
}

}  // namespace

// The result adds up to background_scale, not 1. Normalizing it would undo the shift of the score
// level that the scale carries.
letter_values scaled_background(const trained_matrices& trained) {
    letter_values scaled{};
    for (std::size_t a = 0; a < scaled.size(); ++a) scaled[a] = trained.background[a] * trained.background_scale;
    return scaled;
}

std::vector<letter_values> table_counts(const position_table& table) {
    std::vector<letter_values> columns = table.frequencies;
    for (auto& column : columns)
        for (double& v : column) v *= frequency_unit;
    return columns;
}

// The index is also the column order of every letter_values array and of the file sections, so
// changing matrix_alphabet reorders them all. Lower-case letters give -1.
int residue_index(char residue) {
    const auto at = matrix_alphabet.find(residue);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string_view role_tag(matrix_role role) {
    switch (role) {
        case matrix_role::io_center: return "io_center";
        case matrix_role::oi_center: return "oi_center";
        case matrix_role::io_nt: return "io_nt";
        case matrix_role::oi_nt: return "oi_nt";
        case matrix_role::io_ct: return "io_ct";
        case matrix_role::oi_ct: return "oi_ct";
    }
    return "";
}

bool role_is_io(matrix_role role) {
    return role == matrix_role::io_center || role == matrix_role::io_nt || role == matrix_role::io_ct;
}

// An end window's anchor may lie outside the window. With 11 loop residues, 0 helix residues and
// end_anchor 2, the length is 11 and the anchor 14 at the N-terminal end, -2 at the C-terminal
// end. For a helix 30 to 50 the windows then cover residues 19 to 29 and 51 to 61. A centre window
// of 19 has its anchor at 10.
window_layout role_layout(matrix_role role, const count_settings& settings) {
    const std::int32_t end_length = settings.end_loop + settings.end_helix;
    switch (role) {
        case matrix_role::io_center:
        case matrix_role::oi_center: return {settings.center_length, (settings.center_length + 1) / 2};
        case matrix_role::io_nt:
        case matrix_role::oi_nt: return {end_length, settings.end_loop + 1 + settings.end_anchor};
        case matrix_role::io_ct:
        case matrix_role::oi_ct: return {end_length, settings.end_helix - settings.end_anchor};
    }
    return {};
}

// end_anchor enters here and in role_layout with opposite effect, so it moves the scored residue
// but not the residues counted; both must be given the same value. A midpoint between two residues
// rounds down: 30 to 49 gives 39.
std::int32_t anchor_position(matrix_role role, const segment& span, std::int32_t end_anchor) {
    switch (role) {
        case matrix_role::io_center:
        case matrix_role::oi_center: return (span.first + span.last) / 2;
        case matrix_role::io_nt:
        case matrix_role::oi_nt: return span.first + end_anchor;
        case matrix_role::io_ct:
        case matrix_role::oi_ct: return span.last - end_anchor;
    }
    return 0;
}

// The helices returned point into records, which must outlive them and must not be reallocated
// meanwhile.
helix_collection collect_oriented_helices(const std::vector<topology_record>& records) {
    helix_collection out;
    training_summary& s = out.summary;
    for (const auto& record : records) {
        ++s.records;
        switch (record.kind) {
            // These continue statements go on to the next record; only alpha_membrane leaves the
            // switch and has its helices examined.
            case record_kind::beta_membrane: ++s.beta_records_skipped; continue;
            case record_kind::globular: ++s.globular_records; continue;
            case record_kind::globular_signal: ++s.signal_records; continue;
            case record_kind::alpha_membrane: ++s.alpha_records; break;
        }
        for (const auto& span : helix_segments(record.labels)) {
            const membrane_side before = side_of_label(label_before(record.labels, span));
            const membrane_side after = side_of_label(label_after(record.labels, span));
            // Tested before the comparison, so a helix with two unknown flanks is counted as
            // unknown and not as same-sided.
            if (before == membrane_side::unknown || after == membrane_side::unknown) {
                ++s.skipped_unknown_flank;
            } else if (before == after) {
                ++s.skipped_same_side;
            } else {
                const bool is_io = before == membrane_side::inside;
                ++(is_io ? s.io_segments : s.oi_segments);
                out.helices.push_back({&record, span, is_io});
            }
        }
    }
    return out;
}

// Globular and signal-peptide records are counted along with the alpha-helical ones. With
// non_membrane_only set, labels must be at least as long as residues, since both are read at the
// same index.
letter_values background_counts(const std::vector<topology_record>& records, bool non_membrane_only) {
    letter_values counts{};
    for (const auto& record : records) {
        if (record.kind == record_kind::beta_membrane) continue;
        for (std::size_t p = 0; p < record.residues.size(); ++p) {
            if (non_membrane_only && is_membrane_label(record.labels[p])) continue;
            const int k = residue_index(record.residues[p]);
            if (k >= 0) counts[static_cast<std::size_t>(k)] += 1.0;
        }
    }
    return counts;
}

letter_values background_frequencies(const std::vector<topology_record>& records, bool non_membrane_only) {
    // One pseudo-count per letter keeps every frequency positive.
    letter_values counts = background_counts(records, non_membrane_only);
    double total = 0.0;
    // Raises each count and adds the raised value to the total in one step, so the total includes
    // the 20 pseudo-counts. Without any residues every letter gets 1 / 20 = 0.05.
    for (double& c : counts) total += (c += 1.0);
    for (double& c : counts) c /= total;
    return counts;
}

// Smoothing uses the unscaled background; the scale is only stored here, so it can be changed
// later without counting again.
trained_matrices train_by_counting(const std::vector<topology_record>& records, const count_settings& settings) {
    const helix_collection collection = collect_oriented_helices(records);
    trained_matrices trained;
    trained.background = background_frequencies(records, settings.non_membrane_background);
    trained.background_scale = settings.background_scale;
    for (std::size_t r = 0; r < matrix_roles.size(); ++r)
        trained.tables[r] = count_table(collection.helices, matrix_roles[r], settings, trained.background);
    trained.summary = collection.summary;
    trained.notes = count_settings_notes(settings);
    return trained;
}

std::vector<std::string> count_settings_notes(const count_settings& settings) {
    return {"centre window " + std::to_string(settings.center_length) + " on the helix midpoint; end windows " +
                std::to_string(settings.end_loop) + " loop + " + std::to_string(settings.end_helix) +
                " helix residues, scoring the residue " + std::to_string(settings.end_anchor) + " inside the helix end",
            "pseudo-count " + general_number(settings.pseudo_count) + " per position; shrinkage toward the background " +
                general_number(settings.center_shrink) + " (centre), " + general_number(settings.end_shrink) + " (ends)",
            std::string("background from ") +
                (settings.non_membrane_background ? "residues outside the membrane" : "all residues")};
}

// Writes the frequencies of count_matrices, not log-odds, because the conversion belongs to
// whoever reads the file.
std::string matrix_file_text(const trained_matrices& trained) {
    matrix_file_notes notes;
    notes.head = trained.notes;
    const training_summary& s = trained.summary;
    notes.head.push_back("records " + std::to_string(s.records) + ": " + std::to_string(s.alpha_records) +
                         " alpha-helical, " + std::to_string(s.beta_records_skipped) + " beta-barrel (skipped), " +
                         std::to_string(s.globular_records) + " globular, " + std::to_string(s.signal_records) +
                         " with a signal peptide");
    notes.head.push_back("helices " + std::to_string(s.io_segments) + " inside-to-outside, " +
                         std::to_string(s.oi_segments) + " outside-to-inside; skipped " +
                         std::to_string(s.skipped_unknown_flank) + " with an unknown flank, " +
                         std::to_string(s.skipped_same_side) + " with both flanks on one side");
    notes.head.push_back("Each table value is a frequency times 1000; the program divides by the sum of a window");
    notes.head.push_back("position and takes the logarithm of its ratio to the background frequency.");
    notes.comments[0] = "background frequencies";
    for (std::size_t r = 0; r < matrix_roles.size(); ++r) notes.comments[r + 1] = role_comment(matrix_roles[r]);
    std::string out;
    write_matrix_set(out, count_matrices(trained), notes);
    return out;
}

// Rows and letters are stored from index 1, and index 0 of each row holds the mean over the
// letters: a row adding up to 1000 has mean 50. The mean is accumulated in place, which relies on
// a new score_matrix starting at zero.
score_matrix count_section(std::string_view tag, std::string_view label2, std::int32_t anchor,
                           const std::vector<letter_values>& columns) {
    score_matrix m;
    m.positions = static_cast<std::int32_t>(columns.size());
    m.letter_count = alphabet_size;
    m.label1 = std::string(tag);
    m.label2 = std::string(label2);
    m.alphabet = std::string(matrix_alphabet);
    m.anchor = anchor;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (std::size_t a = 0; a < alphabet_size; ++a) {
            m.values[i + 1][a + 1] = columns[i][a];
            m.values[i + 1][0] += columns[i][a] / alphabet_size;
        }
    }
    return m;
}

// The background is a section of one row and stays in fractions, while the tables are in
// thousandths. matrix_sections must list the background first and then the roles in the order of
// matrix_roles.
matrix_set count_matrices(const trained_matrices& trained) {
    matrix_set set;
    set.aa_freq = count_section("aa_freq", "background", 1, {scaled_background(trained)});
    for (std::size_t r = 0; r < matrix_roles.size(); ++r)
        set.*matrix_sections[r + 1].record =
            count_section(role_tag(matrix_roles[r]), "frequencies", trained.tables[r].anchor, table_counts(trained.tables[r]));
    return set;
}

// Letter index 0 is included so that the row means are checked too. The first section with an
// infinity or NaN is the one named.
std::string check_trained_matrices(const trained_matrices& trained) {
    const matrix_set counts = count_matrices(trained);
    for (const matrix_section& section : matrix_sections) {
        const score_matrix& m = counts.*section.record;
        for (std::int32_t i = 1; i <= m.positions; ++i)
            for (std::int32_t a = 0; a <= m.letter_count; ++a)
                if (!std::isfinite(m.values[i][a]))
                    return "the trained " + std::string(section.name) +
                           " section holds values that are not finite numbers (the options drive the training "
                           "too far)";
    }
    return "";
}

// Starts at section 1 because the background must remain a frequency: each of the six conversions
// reads it.
matrix_set converted_matrices(const trained_matrices& trained) {
    matrix_set set = count_matrices(trained);
    for (std::size_t s = 1; s < section_count; ++s) to_log_odds(set.*matrix_sections[s].record, set.aa_freq);
    return set;
}

}  // namespace quilon::tools
