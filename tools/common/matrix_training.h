// Training the seven sections of a matrix file from proteins of known topology: the
// background frequencies and, for each helix orientation, a centre window and the two
// end windows, counted around the observed helices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "common/topology_records.h"

namespace quilon::tools {

inline constexpr std::string_view matrix_alphabet = "ACDEFGHIKLMNPQRSTVWY";
inline constexpr int alphabet_size = 20;

using letter_values = std::array<double, alphabet_size>;

// Index 0..19 of an upper-case standard residue letter, -1 for any other character.
int residue_index(char residue);

struct count_settings {
    std::int32_t center_length = 19;  // centre window, laid on the helix midpoint
    std::int32_t end_loop = 11;       // end windows: residues reaching into the loop
    std::int32_t end_helix = 0;       // ... and into the helix, the end residue included
    std::int32_t end_anchor = 2;      // the end windows score the residue this far inside the helix
    double pseudo_count = 1.0;        // per window position, spread as the background
    double center_shrink = 0.0;       // weight of the background mixed into each position
    double end_shrink = 0.3;
    double background_scale = 1.0;    // factor on every background frequency in the file
    bool non_membrane_background = true;  // background from residues outside the membrane
};

// One position-specific table: per window position, the frequency of each letter.
struct position_table {
    std::int32_t anchor = 1;
    std::vector<letter_values> frequencies;
};

enum class matrix_role { io_center, oi_center, io_nt, oi_nt, io_ct, oi_ct };
inline constexpr std::array<matrix_role, 6> matrix_roles = {
    matrix_role::io_center, matrix_role::oi_center, matrix_role::io_nt,
    matrix_role::oi_nt,     matrix_role::io_ct,     matrix_role::oi_ct};
std::string_view role_tag(matrix_role role);  // "io_center", ...

struct training_summary {
    std::int32_t records = 0;
    std::int32_t alpha_records = 0;
    std::int32_t beta_records_skipped = 0;
    std::int32_t globular_records = 0;
    std::int32_t signal_records = 0;
    std::int32_t io_segments = 0;
    std::int32_t oi_segments = 0;
    std::int32_t skipped_unknown_flank = 0;
    std::int32_t skipped_same_side = 0;
};

struct trained_matrices {
    letter_values background{};  // frequencies adding up to 1
    double background_scale = 1.0;
    std::array<position_table, 6> tables;  // in the order of matrix_roles
    training_summary summary;
    std::vector<std::string> notes;  // free text written before the sections
};

// A helix of known orientation: the flank before is inside and the one after outside
// (inside-to-outside), or the reverse.
struct oriented_helix {
    const topology_record* record = nullptr;
    segment span;
    bool is_io = false;
};

struct helix_collection {
    std::vector<oriented_helix> helices;
    training_summary summary;
};
helix_collection collect_oriented_helices(const std::vector<topology_record>& records);

// Letter frequencies over the records' residues (all, or those outside the membrane),
// with one pseudo-count per letter; barrel records are left out.
letter_values background_frequencies(const std::vector<topology_record>& records, bool non_membrane_only);
// The counts behind them, without the pseudo-counts.
letter_values background_counts(const std::vector<topology_record>& records, bool non_membrane_only);

// Window layouts: the centre window on the midpoint, the N-terminal one with its anchor
// on the helix's first residue, the C-terminal one on its last (or end_anchor residues
// further inside; the windows keep their place around the helix end).
struct window_layout {
    std::int32_t length = 0;
    std::int32_t anchor = 0;
};
window_layout role_layout(matrix_role role, const count_settings& settings);
// The sequence position the anchor of a role's window lies on for one helix.
std::int32_t anchor_position(matrix_role role, const segment& span, std::int32_t end_anchor);
bool role_is_io(matrix_role role);

trained_matrices train_by_counting(const std::vector<topology_record>& records, const count_settings& settings);

// The matrix file: notes as free text, then the seven sections.
std::string matrix_file_text(const trained_matrices& trained);

// The values the file holds: the background times its scale, and each table's
// frequencies in thousandths.
letter_values scaled_background(const trained_matrices& trained);
std::vector<letter_values> table_counts(const position_table& table);

// The seven sections as the reader leaves them (counts, row means) and after the
// conversion the program applies: what a prediction uses, for in-memory training loops.
matrix_set count_matrices(const trained_matrices& trained);
matrix_set converted_matrices(const trained_matrices& trained);

// What keeps the matrices from a file the tools can read, empty when nothing does: a value
// of a section that is not a finite number, as a fit driven far enough leaves.
std::string check_trained_matrices(const trained_matrices& trained);

// Settings of the run as note lines.
std::vector<std::string> count_settings_notes(const count_settings& settings);

}  // namespace quilon::tools
