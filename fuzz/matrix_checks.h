// The rules a matrix record keeps after a read or a conversion, whatever the file held.
#pragma once

#include <cmath>

#include "harness.h"
#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"

namespace quilon::fuzz {

// A file that ends before "begin" adds one to the status for each letter column it then lacks,
// hence a range: in the reference reading, 4 letters give 100 + 4 + 2 = 106.
inline bool known_section_status(std::int32_t s) {
    return s == section_read || s == section_tag_missing || s == section_no_matrix_line ||
           s == section_no_end_line || (s >= section_no_begin_line && s <= section_no_begin_line + max_letters) ||
           (s >= section_bad_positions && s <= section_non_finite);
}

// Zero or negative counts pass. The letter count is tested before the cast, which would turn a
// negative one into a huge size.
inline bool fits_table(const score_matrix& m) {
    return m.positions <= max_positions && m.letter_count <= max_letters &&
           (m.letter_count <= 0 || m.alphabet.size() >= static_cast<std::size_t>(m.letter_count));
}

// Indexes by the record's own counts without a bound, so call it only once they are known to fit.
// Column 0, the mean, is checked too.
inline bool finite_table(const score_matrix& m) {
    for (int i = 1; i <= m.positions; ++i)
        for (int j = 0; j <= m.letter_count; ++j)
            if (!std::isfinite(m.values[i][j])) return false;
    return true;
}

inline bool is_missing_record(const score_matrix& m) {
    const score_matrix empty{};
    // The whole table is compared, so a value left behind outside the counts also fails.
    return m.positions == 0 && m.letter_count == 0 && m.anchor == 0 && m.label1.empty() && m.label2.empty() &&
           m.alphabet.empty() && m.values == empty.values;
}

inline void check_read_section(std::int32_t status, const score_matrix& m) {
    require(known_section_status(status), "unknown section status " + std::to_string(status));
    require(m.label1.size() <= label_capacity && m.label2.size() <= label_capacity, "label beyond 80");
    require(m.alphabet.size() <= alphabet_capacity, "alphabet beyond 20");
    if (status >= section_bad_positions) require(is_missing_record(m), "a refused section is not left missing");
    // Other non-zero statuses may leave a partly read record, whose shape and values are not
    // judged.
    if (status != section_read) return;
    require(fits_table(m), "a section read with status 0 does not fit the table");
    require(finite_table(m), "a section read with status 0 holds a non-finite value");
}

}  // namespace quilon::fuzz
