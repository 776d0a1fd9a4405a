// The matrix-file writer against its reader: every record written is read back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "matrix/matrix_test_files.h"

namespace quilon::test {
namespace {

// The seven sections of a file as the section reader stores them, before any conversion.
matrix_set raw_sections(const std::string& file_name) {
    captured_console cc;
    matrix_set set;
    // A fatal check cannot stand in a function that returns a value, so EXPECT is used, and after
    // a failed section the rest are still read.
    for (const matrix_section& section : matrix_sections)
        EXPECT_EQ(read_matrix_section(cc.con, set.*section.record, section_tag(section.name), file_name), 0)
            << section.name;
    return set;
}

void expect_same_records(const matrix_set& a, const matrix_set& b) {
    for (const matrix_section& section : matrix_sections) {
        SCOPED_TRACE(std::string(section.name));
        const score_matrix& x = a.*section.record;
        const score_matrix& y = b.*section.record;
        EXPECT_EQ(x.positions, y.positions);
        EXPECT_EQ(x.letter_count, y.letter_count);
        EXPECT_EQ(x.label1, y.label1);
        EXPECT_EQ(x.label2, y.label2);
        EXPECT_EQ(x.alphabet, y.alphabet);
        EXPECT_EQ(x.anchor, y.anchor);
        EXPECT_EQ(x.values, y.values);  // bit for bit, the row means included
    }
}

TEST(MatrixSetWriter, FixtureReadsBackAsItWas) {
    const matrix_set fixture = raw_sections(QUILON_FIXTURES "/matrix/fixture.tab");
    matrix_file_notes notes;
    notes.head = {"written by a test", "second note"};
    for (std::size_t s = 0; s < section_count; ++s) notes.comments[s] = "comment " + std::to_string(s);
    std::string text;
    write_matrix_set(text, fixture, notes);
    // Calling rfind with position 0 tests for a prefix. The comment stands on the tag line, so the
    // reading below also shows that a tag with text after it is found.
    EXPECT_EQ(text.rfind("Quilon matrix file\nwritten by a test\nsecond note\n\n[aa_freq] comment 0\nmatrix\n", 0), 0u);
    const matrix_file written(text);
    expect_same_records(raw_sections(written.name), fixture);
}

// Values that need all seventeen digits, and odd shapes, come back exactly.
TEST(MatrixSetWriter, ValuesAndShapesRoundTrip) {
    matrix_set set;
    std::int32_t positions = 1;
    for (const matrix_section& section : matrix_sections) {
        score_matrix& m = set.*section.record;
        m.positions = positions;
        m.letter_count = positions == 1 ? 1 : max_letters;
        m.label1 = std::string(section.name);
        m.label2 = "frequencies";
        m.alphabet = std::string("ACDEFGHIKLMNPQRSTVWY").substr(0, static_cast<std::size_t>(m.letter_count));
        m.anchor = positions;
        for (int i = 1; i <= m.positions; ++i) {
            // Thirds have no finite binary form: values[1][1] is 0.5/3 + 1e-9, about
            // 0.166666667667. In the second column 1e300 is added, which swallows the small terms
            // and tests a large exponent.
            for (int j = 1; j <= m.letter_count; ++j)
                m.values[i][j] = std::ldexp(1.0, -i) / 3.0 + j * 1e-9 + (j == 2 ? 1e300 : 0.0);
        }
        // With a largest position count of 30 the sections get 1, 30, 23, 16, 9, 2 and -5
        // positions. A negative count skips the loop that fills the values, and must itself come
        // back unchanged.
        positions = positions == 1 ? max_positions : positions - 7;
    }
    std::string text;
    write_matrix_set(text, set, {});
    const matrix_file written(text);
    const matrix_set read = raw_sections(written.name);
    for (const matrix_section& section : matrix_sections) {
        score_matrix expected = set.*section.record;
        // The set was filled by hand without column 0, while the reader stores the row mean there.
        // That column is taken over from the record read, so the comparison judges the other
        // cells, and those without tolerance.
        for (int i = 1; i <= expected.positions; ++i) expected.values[i][0] = (read.*section.record).values[i][0];
        const score_matrix& got = read.*section.record;
        SCOPED_TRACE(std::string(section.name));
        EXPECT_EQ(got.positions, expected.positions);
        EXPECT_EQ(got.letter_count, expected.letter_count);
        EXPECT_EQ(got.alphabet, expected.alphabet);
        EXPECT_EQ(got.anchor, expected.anchor);
        EXPECT_EQ(got.values, expected.values);
    }
}

}  // namespace
}  // namespace quilon::test
