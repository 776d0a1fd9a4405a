// The signal-peptide model: the site search against a plain enumeration of every split,
// the data file, the prediction behind a signal peptide, the signal-anchor test, and the
// calls on real proteins of the training data.
#include "prediction/helix_scores.h"
#include "prediction/signal_peptide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "matrix/matrix_test_files.h"
#include "prediction/prediction_inputs.h"
#include "prediction/signal_sites_reference.h"

namespace quilon {

// Stands in namespace quilon and outside the unnamed one, so that GoogleTest finds it by
// argument-dependent lookup and a failed comparison shows the fields of a site instead of its raw
// bytes.
inline void PrintTo(const signal_site& s, std::ostream* os) {
    *os << "{c " << s.cleavage << " n_end " << s.n_end << " h_end " << s.h_end << " score " << s.score
        << " segments " << s.segments_after << "}";
}

namespace {

using reference::enumerated_sites;

// ---- random models -----------------------------------------------------------------

letter_scores random_row(std::mt19937& rng, std::int32_t spread) {
    std::uniform_int_distribution<std::int32_t> value(-spread, spread);
    letter_scores row{};
    for (std::size_t j = 0; j < signal_letters; ++j) row[j] = value(rng);
    return row;
}

// Shortest is at least 1 and there is at least one length score. Both are rules of a usable model:
// FindsNothingWithIncompleteTables breaks each in turn and expects no signal peptide.
region_model random_region(std::mt19937& rng) {
    const auto shortest = std::uniform_int_distribution<std::int32_t>(1, 4)(rng);
    const auto lengths = std::uniform_int_distribution<std::size_t>(1, 9)(rng);
    region_model region{random_row(rng, 300), shortest, {}};
    std::uniform_int_distribution<std::int32_t> value(-400, 400);
    for (std::size_t k = 0; k < lengths; ++k) region.length_scores.push_back(value(rng));
    return region;
}

// Draws a model whose tables fit one another, so that a search can run on it. The threshold and
// the anchor values are not drawn and keep their defaults; tests that depend on them set them
// afterwards. The order of the draws matters, since later ranges start from earlier results and a
// changed order gives other models for the same seed.
signal_peptide_model random_model(std::mt19937& rng) {
    signal_peptide_model model;
    model.n_region = random_region(rng);
    model.h_region = random_region(rng);
    model.c_region = random_region(rng);
    const std::int32_t longest_region =
        std::max({model.n_region.longest(), model.h_region.longest(), model.c_region.longest()});
    // The lower bound of a uniform_int_distribution must not exceed its upper one, so 45 has to
    // stay at or above the longest region that random_region can build.
    model.longest_signal = std::uniform_int_distribution<std::int32_t>(longest_region, 45)(rng);
    model.cleavage_first = std::uniform_int_distribution<std::int32_t>(-6, 2)(rng);
    model.cleavage_last = std::uniform_int_distribution<std::int32_t>(model.cleavage_first, 4)(rng);
    // The number of rows must match the range of offsets just drawn. One row too many already
    // makes the model unusable, as the spoilt models below show.
    for (std::size_t k = 0; k < cleavage_rows(model.cleavage_first, model.cleavage_last); ++k)
        model.cleavage.push_back(random_row(rng, 200));
    model.mature_first = std::uniform_int_distribution<std::int32_t>(1, 5)(rng);
    // The range may be empty: with mature_first 1, mature_last runs from 0 to 7, and 0 means that
    // no mature position is scored.
    model.mature_last = std::uniform_int_distribution<std::int32_t>(model.mature_first - 1, model.mature_first + 6)(rng);
    model.mature = random_row(rng, 100);
    model.segment_window = std::uniform_int_distribution<std::int32_t>(2, 7)(rng);
    model.segment_threshold = std::uniform_int_distribution<std::int32_t>(-50, 150)(rng);
    model.hydropathy = random_row(rng, 300);
    // Emptied first, so that the list ends up with exactly the 1 to 4 entries pushed here,
    // whatever a default model holds.
    model.downstream.clear();
    const auto counts = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
    for (std::size_t k = 0; k < counts; ++k) model.downstream.push_back(std::uniform_int_distribution<std::int32_t>(-300, 300)(rng));
    return model;
}

// Residues of a small alphabet, so that equal splits and equal sites come up.
std::string tie_prone_residues(std::mt19937& rng, std::size_t n) {
    // X is not among the twenty letters of the model file's alphabet, so residues without a letter
    // of their own come up here too.
    const std::string letters = "LAKX";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string residues(n, ' ');
    for (char& c : residues) c = letters[pick(rng)];
    return residues;
}

// Compares whole lists, so a missing site, another order or another choice between equal splits
// fails as much as a wrong score. Lengths start at 0 to cover sequences too short for any signal
// peptide.
TEST(SignalSites, EqualTheBestSplitOfEverySiteEnumerated) {
    std::mt19937 rng(1789);
    for (int round = 0; round < 300; ++round) {
        signal_peptide_model model = random_model(rng);
        if (round % 3 == 0) {  // values of one sign and few letters: many equal splits
            for (region_model* r : {&model.n_region, &model.h_region, &model.c_region}) {
                // With composition and length scores all 0, the regions score the same however a
                // site is split between them. Which split is reported then rests on the tie rule
                // alone, and the search must follow the same rule as the enumeration.
                r->composition.fill(0);
                std::fill(r->length_scores.begin(), r->length_scores.end(), 0);
            }
        }
        const auto n = std::uniform_int_distribution<std::size_t>(0, 80)(rng);
        // The two alternations are independent: round 0 pairs a flattened model with random
        // residues, round 3 a flattened model with tie-prone ones, and rounds 1 and 2 do the same
        // with an untouched model.
        const std::string residues = round % 2 == 0 ? test::random_residues(rng, n) : tie_prone_residues(rng, n);
        SCOPED_TRACE("round " + std::to_string(round) + ", residues " + residues);
        EXPECT_EQ(signal_sites(model, residues), enumerated_sites(model, residues));
    }
}

TEST(SignalSites, ReachTheWidestModelTheFileAllows) {
    std::mt19937 rng(1815);
    signal_peptide_model model = random_model(rng);
    model.longest_signal = most_signal_residues;
    // Resizing keeps the 1 to 9 random scores already there and appends the given value up to the
    // new count, so the long tail of each region is constant.
    model.n_region.length_scores.resize(70, -10);
    model.h_region.length_scores.resize(80, 5);
    model.c_region.length_scores.resize(60, -5);
    model.cleavage_first = -widest_offset;
    model.cleavage_last = widest_offset;
    // The row is drawn once and copied to every offset, so all rows of this wide table are equal.
    model.cleavage.assign(cleavage_rows(model.cleavage_first, model.cleavage_last), random_row(rng, 50));
    model.mature_first = 1;
    model.mature_last = widest_offset;
    // Passing the model through its text form and back proves that the file format accepts these
    // sizes. Without this check the test could be exercising a model that no file can supply.
    ASSERT_EQ(parse_signal_peptide_model(signal_peptide_model_text(model, {})).model, model);
    for (std::size_t n : {199u, 201u, 260u}) {
        const std::string residues = test::random_residues(rng, n);
        EXPECT_EQ(signal_sites(model, residues), enumerated_sites(model, residues)) << n;
    }
}

// The expected site comes from the enumeration, and detect_signal_peptide must agree on whether it
// counts and, if so, on every field of it.
TEST(DetectSignalPeptide, TakesTheFirstBestSiteWhenItReachesTheThreshold) {
    std::mt19937 rng(1848);
    for (int round = 0; round < 300; ++round) {
        signal_peptide_model model = random_model(rng);
        const std::string residues = tie_prone_residues(rng, std::uniform_int_distribution<std::size_t>(0, 70)(rng));
        const std::vector<signal_site> sites = enumerated_sites(model, residues);
        std::optional<signal_site> best;
        for (const signal_site& s : sites)
            if (!best || s.score > best->score) best = s;
        // The two middle values sit on the edge: with a best score of 250, threshold 250 must
        // still find the site and 251 must not. When there is no site at all, even -100000 must
        // find nothing.
        for (std::int32_t threshold : {-100000, 0, best ? best->score : 0, best ? best->score + 1 : 1, 100000}) {
            model.threshold = threshold;
            const signal_peptide_call call = detect_signal_peptide(model, residues);
            SCOPED_TRACE("round " + std::to_string(round) + " threshold " + std::to_string(threshold));
            const bool reaches = best && best->score >= threshold;
            EXPECT_EQ(call.found, reaches);
            // The length is 0 whenever nothing is found, even if a best site exists below the
            // threshold.
            EXPECT_EQ(call.length(), reaches ? best->cleavage : 0);
            if (reaches) {
                EXPECT_EQ(*call.best, *best);
            }
        }
    }
}

TEST(DetectSignalPeptide, FindsNothingWithIncompleteTables) {
    std::mt19937 rng(7);
    const std::string residues = test::random_residues(rng, 60);
    EXPECT_FALSE(detect_signal_peptide(signal_peptide_model{}, residues).found);
    signal_peptide_model model = random_model(rng);
    model.threshold = -100000;
    // Shows that the intact model does find a site in these residues at so low a threshold. Only
    // then does a miss below prove that the spoilt table is the cause.
    ASSERT_TRUE(detect_signal_peptide(model, residues).found);
    for (auto spoil : std::vector<void (*)(signal_peptide_model&)>{
             [](signal_peptide_model& m) { m.cleavage.push_back({}); },
             [](signal_peptide_model& m) { m.downstream.clear(); },
             [](signal_peptide_model& m) { m.h_region.length_scores.clear(); },
             [](signal_peptide_model& m) { m.c_region.shortest = 0; },
             [](signal_peptide_model& m) { m.segment_window = 0; }}) {
        // A fresh copy for each case, so that the defects do not pile up and every one is shown to
        // be enough by itself.
        signal_peptide_model spoilt = model;
        spoil(spoilt);
        EXPECT_FALSE(detect_signal_peptide(spoilt, residues).found);
    }
}

// ---- the data file -------------------------------------------------------------------

TEST(SignalModelFile, ReadsBackWhatItWrites) {
    std::mt19937 rng(1914);
    for (int round = 0; round < 20; ++round) {
        signal_peptide_model model = random_model(rng);
        model.threshold = std::uniform_int_distribution<std::int32_t>(-500, 500)(rng);
        const std::string text = signal_peptide_model_text(model, {"made by a test", "round " + std::to_string(round)});
        // A reverse search starting at index 0 can match at index 0 only, so this tests that the
        // text begins with the comments, one line for each, marked with a number sign.
        EXPECT_EQ(text.rfind("# made by a test\n# round ", 0), 0u);
        const signal_model_read read = parse_signal_peptide_model(text);
        EXPECT_EQ(read.error, "");
        // The comments are not part of the model, so the model read back equals the one written
        // without them.
        EXPECT_EQ(read.model, model);
    }
}

TEST(SignalModelFile, RefusesWhatItCannotUse) {
    std::mt19937 rng(1939);
    const std::string good = signal_peptide_model_text(random_model(rng), {});
    // Changes the first occurrence. The text looked for must be present: otherwise find gives npos
    // and replace throws std::out_of_range. The threshold cases rely on random_model leaving the
    // threshold at its default, written as 0.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        return text.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "expected 'quilon_signal_peptide_model', found ''"},
        {replaced("model 1", "model 2"), "the value 2 lies outside 1..1"},
        {replaced("ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVYW"), "expected 'ACDEFGHIKLMNPQRSTVWY'"},
        {replaced("threshold 0", "threshold 100001"), "the value 100001 lies outside -100000..100000"},
        {replaced("threshold 0", "threshold x"), "expected a whole number, found 'x'"},
        {replaced("longest_signal", "longest"), "expected 'longest_signal', found 'longest'"},
        {good.substr(0, good.find("end")), "expected 'end', found ''"},
        {good + "more\n", "text after 'end'"},
    };
    for (const auto& c : cases) {
        const signal_model_read read = parse_signal_peptide_model(c.text);
        // Looks for the expected words anywhere in the message, so the message may say more around
        // them.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        // A refused text must yield a default model, not one filled up to the point of the error.
        EXPECT_EQ(read.model, signal_peptide_model{});
    }
    // Comment lines may stand before the model and after its end, the last one even without a
    // newline, while other text after the end is refused by the case above.
    EXPECT_EQ(parse_signal_peptide_model("# a comment\n" + good + "# and one at the end").error, "");
    const signal_model_read missing = read_signal_peptide_file("/nonexistent/signal_peptide.tab");
    EXPECT_EQ(missing.error, "cannot read the signal-peptide file '/nonexistent/signal_peptide.tab'");
}

// ---- the prediction behind a signal peptide ------------------------------------------

void expect_shifted(const helix_list& shifted, const helix_list& plain, std::int32_t offset) {
    // ASSERT leaves this helper only, not the test that called it; it is here to keep the loop
    // from indexing past a shorter list.
    ASSERT_EQ(shifted.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        helix h = plain[k];
        // Moves the five positions and leaves scores and direction alone, so the comparison also
        // shows that the shift changes nothing else.
        for (std::int32_t* p : {&h.center, &h.from_pos, &h.to_pos, &h.core_start, &h.core_end}) *p += offset;
        EXPECT_EQ(shifted[k], h);
        EXPECT_GT(shifted[k].from_pos, offset);
    }
}

TEST(PredictAfterSignalPeptide, IsThePredictionOfTheRestNumberedAsTheWhole) {
    std::mt19937 rng(1066);
    for (int round = 0; round < 30; ++round) {
        const matrix_set matrices = test::random_matrix_set(rng);
        const std::string residues = test::random_residues(rng, std::uniform_int_distribution<std::size_t>(1, 300)(rng));
        const auto n = static_cast<std::int32_t>(residues.size());
        // The lengths cover nothing cut off, a single residue, a usual cut, the whole sequence and
        // more than the whole. The last must act like n, hence the min below.
        for (std::int32_t length : {0, 1, std::min(n, 25), n, n + 5}) {
            const sequence_prediction shifted = predict_after_signal_peptide(matrices, residues, length, 17, 35);
            const std::int32_t offset = std::min(length, n);
            // An offset equal to the size is allowed and gives an empty view; a larger one would
            // make substr throw.
            const sequence_prediction rest =
                predict_sequence(matrices, std::string_view(residues).substr(static_cast<std::size_t>(offset)), 17, 35);
            if (offset == 0) {
                EXPECT_EQ(shifted, predict_sequence(matrices, residues, 17, 35));
            }
            expect_shifted(shifted.candidates.io_helices, rest.candidates.io_helices, offset);
            expect_shifted(shifted.candidates.oi_helices, rest.candidates.oi_helices, offset);
            expect_shifted(shifted.inside.helices, rest.inside.helices, offset);
            expect_shifted(shifted.outside.helices, rest.outside.helices, offset);
            EXPECT_EQ(shifted.verdict, rest.verdict);
            // The arrays keep the numbering of the whole sequence. With 100 residues and a length
            // of 25 they have 101 entries, of which 0 to 25 are 0, and entry 26 holds what entry 1
            // holds for the rest alone.
            for (const std::vector<std::int32_t>* values : {&shifted.profiles.io_nt, &shifted.scores.oi_score}) {
                ASSERT_EQ(values->size(), residues.size() + 1);
                EXPECT_TRUE(std::all_of(values->begin(), values->begin() + offset + 1, [](std::int32_t v) { return v == 0; }));
            }
            EXPECT_TRUE(std::equal(rest.scores.io_score.begin() + 1, rest.scores.io_score.end(),
                                   shifted.scores.io_score.begin() + offset + 1));
        }
    }
}

TEST(StrongestHelixWithin, IsTheBestCombinedScoreOfTheWholeSequenceUpToTheSite) {
    std::mt19937 rng(1453);
    for (int round = 0; round < 40; ++round) {
        const matrix_set matrices = test::random_matrix_set(rng);
        const std::string residues = test::random_residues(rng, std::uniform_int_distribution<std::size_t>(1, 160)(rng));
        for (auto [min_len, max_len] : {std::pair{17, 35}, {11, 40}, {21, 25}}) {
            // Scored over all residues and not just up to last, because residues behind last can
            // still count towards entries before it.
            const helix_scores whole = compute_helix_scores(compute_profiles(matrices, residues), min_len, max_len);
            for (std::int32_t last : {1, 10, 30, 70, static_cast<std::int32_t>(residues.size())}) {
                // Starting at 0 makes 0 the result when every score in range is negative. A last
                // beyond the end, such as 70 for 20 residues, simply stops at the end of the
                // array.
                std::int32_t expected = 0;
                for (const score_array* s : {&whole.io_score, &whole.oi_score})
                    for (std::size_t i = 1; i < s->size() && i <= static_cast<std::size_t>(last); ++i)
                        expected = std::max(expected, (*s)[i]);
                EXPECT_EQ(strongest_helix_within(matrices, residues, last, min_len, max_len), expected)
                    << "round " << round << " last " << last << " lengths " << min_len << "," << max_len;
            }
        }
    }
}

// The weight is a percentage applied to the part of the score above the start: 900 gives 200 * 150
// / 100 = 300. A score at or below the start costs nothing instead of giving a negative penalty.
TEST(AnchorPenalty, WeighsTheExcessOverTheStart) {
    signal_peptide_model model;
    model.anchor_start = 700;
    model.anchor_weight = 150;
    EXPECT_EQ(anchor_penalty(model, 0), 0);
    EXPECT_EQ(anchor_penalty(model, 700), 0);
    EXPECT_EQ(anchor_penalty(model, 701), 1);  // 1.5 truncated
    EXPECT_EQ(anchor_penalty(model, 900), 300);
}

// ---- real proteins -------------------------------------------------------------------

struct labelled_protein {
    // Held without the first character of its line, and used whole as the key into the expected
    // calls.
    std::string header;
    std::string residues;
    // One letter for each residue; the tests read a leading run of S as the signal peptide and H
    // as membrane helix.
    std::string labels;
};

// Reads groups of three lines. An incomplete last group is dropped and a file that cannot be
// opened gives an empty list, which the size check in the test below turns into a failure.
std::vector<labelled_protein> fixture_proteins() {
    std::ifstream in(std::string(QUILON_FIXTURES) + "/signal/proteins.3line");
    std::vector<labelled_protein> proteins;
    labelled_protein p;
    while (std::getline(in, p.header) && std::getline(in, p.residues) && std::getline(in, p.labels)) {
        p.header.erase(0, 1);
        proteins.push_back(p);
    }
    return proteins;
}

std::int32_t leading_s(const std::string& labels) {
    // When every label is S, or there are none, the search gives npos and the min turns it into
    // the size. SSSO gives 3.
    return static_cast<std::int32_t>(std::min(labels.find_first_not_of('S'), labels.size()));
}

// Of the first labelled helix: is there a model helix overlapping it by 5 residues or more?
bool first_helix_kept(const labelled_protein& p, const sequence_prediction& prediction) {
    const auto first = static_cast<std::int32_t>(p.labels.find('H')) + 1;
    // The 0-based index just behind the run equals the 1-based position of its last residue. For
    // OOHHHO the run starts at index 2, so first is 3, and the search stops at index 5, so last is
    // 5. The caller makes sure that there is an H.
    const auto last = static_cast<std::int32_t>(p.labels.find_first_not_of('H', first - 1));
    const topology_model* model = preferred_topology(prediction);
    if (model == nullptr) return false;
    return std::any_of(model->helices.begin(), model->helices.end(), [&](const helix& h) {
        // Both ranges include their ends: a labelled helix 11..30 and a model helix 26..46 share
        // 30 - 26 + 1 = 5 residues, just enough. Ranges that do not meet give 0 or less.
        return std::min(last, h.to_pos) - std::max(first, h.from_pos) + 1 >= 5;
    });
}

TEST(PredictWithSignalPeptide, CallsOnProteinsOfTheTrainingData) {
    test::captured_console console;
    matrix_set matrices;
    ASSERT_TRUE(load_matrix_set(console.con, std::string(QUILON_FIXTURES) + "/signal/matrix.tab", matrices));
    const signal_model_read model = read_signal_peptide_file(std::string(QUILON_FIXTURES) + "/signal/signal_peptide.tab");
    ASSERT_EQ(model.error, "");
    // The calls, checked against the labels: each signal peptide ends where its run of S
    // ends; 5kyh_R and 6umm_A have a site that passes the threshold, but the helix there
    // (their first membrane helix, a signal anchor) outweighs it; SNN and CD81 begin with
    // a membrane helix and no site passes; Q9NZ50 is globular without one.
    const std::map<std::string, std::int32_t> expected = {
        {"C9K4X8|EUKARYA|SP|1", 29},   {"P0AET2|NEGATIVE|SP|1", 29},       {"O83077|NEGATIVE|LIPO|1", 19},
        {"P07822|NEGATIVE|TAT|0", 30}, {"4gd3_S|P69739|MBHS_ECOLI", 45},   {"5kyh_R|A8AAA0|A8AAA0_IGNH4", 0},
        {"6umm_A|A0QQ48|ECCE3_MYCS2", 0}, {"1zza_A|O75324|SNN_HUMAN", 0}, {"5tcx_A|P60033|CD81_HUMAN", 0},
        {"Q9NZ50|EUKARYA|NO_SP|0", 0}};
    const std::vector<labelled_protein> proteins = fixture_proteins();
    // Together with the lookup by at, which throws for an unknown header, this ties the fixture
    // file to the table above.
    ASSERT_EQ(proteins.size(), expected.size());
    for (const labelled_protein& p : proteins) {
        SCOPED_TRACE(p.header);
        const signal_prediction result = predict_with_signal_peptide(matrices, model.model, p.residues, 17, 35);
        EXPECT_EQ(result.signal.length(), expected.at(p.header));
        // Checked against the labels as well as the table, so a table edited to match a changed
        // call still fails if the labels disagree.
        EXPECT_EQ(result.signal.length(), leading_s(p.labels));
        if (p.header.starts_with("5kyh_R") || p.header.starts_with("6umm_A")) {
            // These two must come out as 0 for the right reason: the site passes by itself, and
            // the helix score lies above the start from which anchor_penalty begins to count.
            EXPECT_TRUE(detect_signal_peptide(model.model, p.residues).found);
            EXPECT_GT(result.signal.helix_score, model.model.anchor_start);
        }
        if (p.labels.find('H') != std::string::npos) {
            EXPECT_TRUE(first_helix_kept(p, result.prediction));
        }
        const std::int32_t length = result.signal.length();
        for (const helix_list* list : {&result.prediction.candidates.io_helices, &result.prediction.candidates.oi_helices,
                                       &result.prediction.inside.helices, &result.prediction.outside.helices})
            for (const helix& h : *list) EXPECT_GT(h.from_pos, length);
    }
}

}  // namespace
}  // namespace quilon
