// The trainer's counts on a hand-made set, and its matrix file read back by the
// program's own reader.
#include <gtest/gtest.h>

#include <cmath>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "support/run_binary.h"
#include "common/matrix_training.h"
#include "common/training_options.h"
#include "common/training_settings.h"

namespace quilon::tools {
namespace {

// Reports a read error without leaving, since the fatal ASSERT macros work only in functions that
// return void.
std::vector<topology_record> tiny_records() {
    const topology_file file = read_topology_file(QUILON_FIXTURES "/topology/tiny.3line");
    EXPECT_EQ(file.error, "");
    return file.records;
}

// Windows small enough to check by hand: centre 3 on the midpoint, end windows of one
// loop residue and the end residue itself.
count_settings small_windows() {
    // An end window has end_loop + end_helix = 2 positions. With pseudo count and shrinkage at
    // zero the frequencies are the plain counted shares, so one segment gives exactly 1.0 for the
    // letter it shows.
    count_settings s;
    s.center_length = 3;
    s.end_loop = 1;
    s.end_helix = 1;
    s.end_anchor = 0;
    s.pseudo_count = 0.0;
    s.center_shrink = 0.0;
    s.end_shrink = 0.0;
    return s;
}

// The position counts from 0 inside the window, while the anchors compared in the tests count from
// 1.
double frequency(const trained_matrices& t, matrix_role role, std::size_t position, char letter) {
    return t.tables[static_cast<std::size_t>(role)].frequencies[position][static_cast<std::size_t>(residue_index(letter))];
}

// Only one helix is counted in each direction; those with an unknown side or the same side at both
// ends are left out and show up in the summary only.
TEST(TrainCounting, HandMadeSetGivesTheCountsOfEachWindow) {
    const trained_matrices t = train_by_counting(tiny_records(), small_windows());
    EXPECT_EQ(t.summary.alpha_records, 3);
    EXPECT_EQ(t.summary.beta_records_skipped, 1);
    EXPECT_EQ(t.summary.globular_records, 1);
    EXPECT_EQ(t.summary.io_segments, 1);
    EXPECT_EQ(t.summary.oi_segments, 1);
    EXPECT_EQ(t.summary.skipped_unknown_flank, 1);
    EXPECT_EQ(t.summary.skipped_same_side, 1);
    // KALVIFGDE / 1HHHHH222: helix 2..6, midpoint 4; DWWWWWR / 2HHHHH1: helix 2..6.
    struct expected {
        matrix_role role;
        std::size_t position;
        char letter;
        std::int32_t anchor;
    };
    const expected cases[] = {
        {matrix_role::io_center, 0, 'L', 2}, {matrix_role::io_center, 1, 'V', 2}, {matrix_role::io_center, 2, 'I', 2},
        {matrix_role::io_nt, 0, 'K', 2},     {matrix_role::io_nt, 1, 'A', 2},     {matrix_role::io_ct, 0, 'F', 1},
        {matrix_role::io_ct, 1, 'G', 1},     {matrix_role::oi_center, 1, 'W', 2}, {matrix_role::oi_nt, 0, 'D', 2},
        {matrix_role::oi_ct, 1, 'R', 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(role_tag(c.role)) + " position " + std::to_string(c.position));
        EXPECT_DOUBLE_EQ(frequency(t, c.role, c.position, c.letter), 1.0);
        EXPECT_EQ(t.tables[static_cast<std::size_t>(c.role)].anchor, c.anchor);
    }
    // Background over the residues outside the membrane of the non-barrel records
    // (K G D E, D R, A F K L M N, M M M M) plus one per letter: 16 + 20.
    EXPECT_DOUBLE_EQ(t.background[static_cast<std::size_t>(residue_index('M'))], 6.0 / 36.0);
    EXPECT_DOUBLE_EQ(t.background[static_cast<std::size_t>(residue_index('D'))], 3.0 / 36.0);
    EXPECT_DOUBLE_EQ(t.background[static_cast<std::size_t>(residue_index('W'))], 1.0 / 36.0);
}

// Compared with small_windows the anchors move by two into the helix from both ends: 2 + 2 = 4 at
// the N-terminus and 1 - 2 = -1 at the C-terminus. An anchor may therefore lie outside the window,
// and code that uses it as an index must allow for that.
TEST(TrainCounting, AnEndAnchorInsideTheHelixMovesTheAnchorNotTheWindow) {
    count_settings s = small_windows();
    s.end_anchor = 2;
    const trained_matrices t = train_by_counting(tiny_records(), s);
    // The N-terminal window still covers the loop residue and the first helix residue,
    // but scores the residue two further on (window position 4 of 2); the C-terminal one
    // scores the residue two before the last (window position -1).
    EXPECT_EQ(t.tables[static_cast<std::size_t>(matrix_role::io_nt)].anchor, 4);
    EXPECT_EQ(t.tables[static_cast<std::size_t>(matrix_role::io_ct)].anchor, -1);
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::io_nt, 0, 'K'), 1.0);
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::io_ct, 1, 'G'), 1.0);
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::oi_ct, 1, 'R'), 1.0);
}

// The pseudo count adds background in proportion: (count + background) / (1 + 1) for one segment.
// Shrinkage then mixes that with the background itself. For V this is 0.5 * 0.5139 + 0.5 * 0.0278,
// about 0.271, and for M 0.5 * 0.0833 + 0.5 * 0.1667 = 0.125.
TEST(TrainCounting, PseudoCountsAndShrinkageMixInTheBackground) {
    count_settings s = small_windows();
    s.pseudo_count = 1.0;
    s.center_shrink = 0.5;
    const trained_matrices t = train_by_counting(tiny_records(), s);
    // One V counted, background of V 1/36: half of (1 + 1/36) / 2 plus half of 1/36.
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::io_center, 1, 'V'), 0.5 * (1.0 + 1.0 / 36.0) / 2.0 + 0.5 / 36.0);
    // M not counted, background 6/36.
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::io_center, 1, 'M'), 0.5 * (6.0 / 36.0) / 2.0 + 0.5 * 6.0 / 36.0);
    // The end matrices are not shrunk.
    EXPECT_DOUBLE_EQ(frequency(t, matrix_role::io_nt, 0, 'K'), (1.0 + 3.0 / 36.0) / 2.0);
}

TEST(TrainCounting, FileReadBackGivesTheValuesWritten) {
    train_settings settings;
    settings.calibrate_share = -1.0;
    settings.fit.iterations = 0;
    // Differs from 1 so that the last check can tell whether the scale reached the loaded
    // background.
    settings.counts.background_scale = 0.75;
    const std::vector<topology_record> records = tiny_records();
    const trained_matrices t = train_matrices(records, settings, 1);
    test::temp_dir dir;
    const auto path = (dir.path / "matrix.tab").string();
    test::write_file(path, matrix_file_text(t));
    // The file is read in two ways: section by section it must give these counted matrices, and
    // through load_matrix_set the converted ones.
    const matrix_set counts = count_matrices(t);
    console con;
    open_console(con);
    for (const auto& section : matrix_sections) {
        SCOPED_TRACE(std::string(section.name));
        score_matrix read;
        // Zero means success; on failure the values below would be meaningless, so the test stops.
        ASSERT_EQ(read_matrix_section(con, read, section_tag(section.name), path), 0);
        // The member pointer in the section table selects the matching matrix, so one loop covers
        // every section of the set.
        const score_matrix& written = counts.*section.record;
        EXPECT_EQ(read.positions, written.positions);
        EXPECT_EQ(read.letter_count, 20);
        EXPECT_EQ(read.alphabet, matrix_alphabet);
        EXPECT_EQ(read.anchor, written.anchor);
        // Positions and letters count from 1 in these tables. Values are compared exactly, so the
        // written text has to keep enough digits to give back the same numbers.
        for (int i = 1; i <= written.positions; ++i)
            for (int j = 1; j <= 20; ++j) EXPECT_EQ(read.values[i][j], written.values[i][j]) << i << "," << j;
    }
    matrix_set loaded;
    ASSERT_TRUE(load_matrix_set(con, path, loaded));
    // Column 0 is compared here as well, so the conversion has to agree there too and not just in
    // the 20 letters.
    const matrix_set converted = converted_matrices(t);
    for (const auto& section : matrix_sections)
        for (int i = 1; i <= (converted.*section.record).positions; ++i)
            for (int j = 0; j <= 20; ++j)
                EXPECT_EQ((loaded.*section.record).values[i][j], (converted.*section.record).values[i][j]);
    // The unscaled background of M is 6/36, and the scale brings it to 0.125.
    EXPECT_DOUBLE_EQ(loaded.aa_freq.values[1][static_cast<std::size_t>(letter_index(matrix_alphabet, 'M'))],
                     0.75 * 6.0 / 36.0);
}

// The last argument must not influence the result: runs with 1 and 4 have to give the same text,
// down to the last digit.
TEST(TrainCounting, TrainerRunsAreByteForByteRepeatable) {
    train_settings settings;
    settings.counts.pseudo_count = 1.0;
    const topology_file real = read_topology_file(QUILON_FIXTURES "/topology/real_records.3line");
    ASSERT_EQ(real.error, "");
    const std::string one = matrix_file_text(train_matrices(real.records, settings, 1));
    const std::string four = matrix_file_text(train_matrices(real.records, settings, 4));
    EXPECT_EQ(one, four);
}

// The return value of apply_train_option tells only whether the name is known. A known name with a
// bad value also returns true and reports through the error text, so callers have to look at both.
TEST(TrainSettings, OptionsAreCheckedAndRecorded) {
    train_settings s;
    std::string error;
    EXPECT_TRUE(apply_train_option("center-length", "21", s, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(s.counts.center_length, 21);
    EXPECT_TRUE(apply_train_option("end-shrink", "0.25", s, error));
    EXPECT_DOUBLE_EQ(s.counts.end_shrink, 0.25);
    EXPECT_TRUE(apply_train_option("fit-iterations", "7", s, error));
    EXPECT_EQ(s.fit.iterations, 7);
    EXPECT_FALSE(apply_train_option("no-such-option", "1", s, error));
    EXPECT_TRUE(apply_train_option("pseudo-count", "abc", s, error));
    EXPECT_NE(error, "");
    // Starts again from the defaults, so a refusal below can come only from the values set after
    // it.
    s = train_settings{};
    s.counts.center_length = 31;
    EXPECT_NE(check_train_settings(s), "");
    s = train_settings{};
    s.counts.end_loop = 20;
    // Each length is given separately, but together they make a window of 20 + 11 = 31 positions,
    // which is refused like the centre length of 31 above.
    s.counts.end_helix = 11;
    EXPECT_NE(check_train_settings(s), "");
    EXPECT_EQ(check_train_settings(train_settings{}), "");
    EXPECT_NE(train_settings_notes(train_settings{}).front().find("--center-length=19"), std::string::npos);
}

// Every option of a training run that takes a number refuses one that is not finite, or
// one so large that the matrices could only come out as infinities.
TEST(TrainSettings, EveryNumberOptionRefusesNonFiniteAndHugeValues) {
    for (const std::string_view name : train_option_names()) {
        if (name == "fit-tie" || name == "background") continue;
        for (const char* value : {"inf", "-inf", "nan", "1e999", "1e308", "-2e6"}) {
            SCOPED_TRACE(std::string(name) + "=" + value);
            train_settings s;
            std::string error;
            EXPECT_TRUE(apply_train_option(name, value, s, error));
            EXPECT_EQ(error.rfind("bad value in --" + std::string(name) + "=" + value, 0), 0u) << error;
        }
    }
    train_settings s;
    std::string error;
    EXPECT_TRUE(apply_train_option("fit-rate", "1e6", s, error));
    EXPECT_EQ(error, "");
    EXPECT_DOUBLE_EQ(s.fit.rate, 1e6);
    EXPECT_TRUE(apply_train_option("fit-rate", "1000001", s, error));
    EXPECT_EQ(error, "bad value in --fit-rate=1000001 (a number from -1000000 to 1000000)");
}

TEST(TrainSettings, ThreadCountsRunFromZeroTo1024) {
    struct thread_case {
        const char* text;
        bool taken;
    };
    for (const thread_case c : {thread_case{"0", true}, {"1", true}, {"1024", true}, {"1025", false},
                                {"99999999", false}, {"99999999999999999999", false}, {"-1", false}, {"", false},
                                {" 2", false}, {"2x", false}}) {
        SCOPED_TRACE(c.text);
        unsigned threads = 7;
        EXPECT_EQ(parse_thread_count(c.text, threads), c.taken);
        if (c.taken) EXPECT_EQ(std::to_string(threads), c.text);
        else EXPECT_EQ(threads, 7u);
    }
    EXPECT_EQ(thread_count_error("1025"), "bad value in --threads=1025 (a whole number from 0 to 1024)");
}

// A trained value that is not a finite number keeps the matrices from a file, naming the
// section; the file would be refused by every reader.
TEST(TrainCounting, MatricesHoldingNonFiniteValuesAreRefused) {
    const trained_matrices counted = train_by_counting(tiny_records(), small_windows());
    EXPECT_EQ(check_trained_matrices(counted), "");
    trained_matrices broken = counted;
    broken.tables[static_cast<std::size_t>(matrix_role::oi_nt)].frequencies[0][3] = std::nan("");
    EXPECT_EQ(check_trained_matrices(broken).rfind("the trained oi_nt section holds values that are not finite", 0), 0u);
    broken = counted;
    broken.background_scale = HUGE_VAL;
    EXPECT_EQ(check_trained_matrices(broken).rfind("the trained aa_freq section", 0), 0u);
}

}  // namespace
}  // namespace quilon::tools
