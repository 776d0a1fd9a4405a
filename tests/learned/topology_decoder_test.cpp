/*
 * Tests the decoder that turns per-residue log-probabilities into the best legal path of signal
 * peptide, loops and helices. A second, simpler statement of the rules serves as the yardstick:
 * legal judges a path, path_score rates it, and both work on the runs of equal classes that
 * runs_of finds. On short inputs the decoder must equal an exhaustive search over these two; on
 * long ones its path must be legal and its reported fields must agree with it. Hand-written
 * profiles, invalid values and settings, and a fixture of paths decoded by the trainer cover the
 * rest.
 */
#include "learned/topology_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quilon {
namespace {

using rc = residue_class;

// Per-residue log-probabilities of random logits; sharpness scales the logits.
std::vector<float> random_log_probabilities(std::mt19937& rng, std::size_t residues, double sharpness) {
    std::normal_distribution<double> normal(0.0, sharpness);
    std::vector<float> values;
    for (std::size_t i = 0; i < residues; ++i) {
        double logits[residue_class_count];
        double total = 0;
        // Stores each logit and adds its exponential in one step. The total has to be complete
        // before the next loop subtracts its logarithm, which makes the five probabilities of a
        // residue sum to 1.
        for (double& l : logits) total += std::exp(l = normal(rng));
        for (double l : logits) values.push_back(static_cast<float>(l - std::log(total)));
    }
    return values;
}

// A maximal stretch of one class. first counts from 0, while the decoder reports helix positions
// from 1.
struct run {
    rc kind;
    std::size_t first;
    std::size_t length;
};

std::vector<run> runs_of(const std::vector<rc>& classes) {
    std::vector<run> runs;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // A new run opens with length 0 because the line below counts the current residue for new
        // and continued runs alike: S S o o gives lengths 2 and 2. Neighbouring runs therefore
        // never share a class, which legal depends on.
        if (runs.empty() || runs.back().kind != classes[i]) runs.push_back({classes[i], i, 0});
        ++runs.back().length;
    }
    return runs;
}

bool is_helix(rc c) { return c == rc::helix_inside_to_outside || c == rc::helix_outside_to_inside; }
bool is_loop(rc c) { return c == rc::inside || c == rc::outside; }

// A plain reading of the grammar over the runs of a path: the signal peptide only first,
// segment lengths within their bounds, a loop between segments, sides that alternate with
// the helix directions, loops between two segments at least loop_min_length long.
bool legal(const std::vector<rc>& classes, const decoder_settings& s) {
    const std::vector<run> runs = runs_of(classes);
    const auto within = [](std::size_t n, std::int32_t lo, std::int32_t hi) {
        return n >= static_cast<std::size_t>(lo) && n <= static_cast<std::size_t>(hi);
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const run& x = runs[r];
        // A null neighbour means the end of the sequence, which places no demand on the class next
        // to it. A path may thus begin or end with a helix.
        const rc* before = r > 0 ? &runs[r - 1].kind : nullptr;
        const rc* after = r + 1 < runs.size() ? &runs[r + 1].kind : nullptr;
        if (x.kind == rc::signal_peptide) {
            if (r != 0 || !within(x.length, s.signal_min_length, s.signal_max_length)) return false;
            // Only the outside may follow a signal peptide, so neither a helix nor an inside loop
            // can touch it. A signal peptide that fills the whole sequence is legal if its length
            // is.
            if (after && *after != rc::outside) return false;
        } else if (is_helix(x.kind)) {
            if (!within(x.length, s.helix_min_length, s.helix_max_length)) return false;
            const rc from = x.kind == rc::helix_inside_to_outside ? rc::inside : rc::outside;
            const rc to = x.kind == rc::helix_inside_to_outside ? rc::outside : rc::inside;
            // Also rejects two helices that touch, and a helix straight after a signal peptide,
            // since neither neighbour is the loop class required.
            if ((before && *before != from) || (after && *after != to)) return false;
        } else {
            if (before && is_loop(*before)) return false;  // two loops touching: a side change without a helix
            // The minimum holds only for loops with a segment on both sides, and a signal peptide
            // counts as one. With loop_min_length 3, two residues between helices are illegal but
            // two at the end of the sequence are fine.
            const bool between = before && after;
            if (between && x.length < static_cast<std::size_t>(s.loop_min_length)) return false;
        }
    }
    return true;
}

double path_score(const std::vector<rc>& classes, const std::vector<float>& log_probabilities,
                  const decoder_settings& s) {
    double score = 0;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        score += log_probabilities[i * residue_class_count + static_cast<std::size_t>(classes[i])];
    }
    // Penalties are charged once per run, whatever its length, so a helix of 20 residues pays
    // helix_penalty once. A negative penalty raises the score.
    for (const run& x : runs_of(classes)) {
        if (is_helix(x.kind)) score -= s.helix_penalty;
        if (x.kind == rc::signal_peptide) score -= s.signal_penalty;
    }
    return score;
}

// A decoding error is recorded as a test failure, but the topology is still returned and the
// calling test goes on.
decoded_topology decoded(const std::vector<float>& log_probabilities, const decoder_settings& settings) {
    decoding_result result = decode_topology(log_probabilities, settings);
    EXPECT_EQ(result.error, "");
    return result.topology;
}

// The fields are the helix minimum and maximum, the signal peptide minimum and maximum, the loop
// minimum, then the helix and signal penalties. The lengths are small so that seven residues can
// hold several segments, as in HHohhii under the first row.
const decoder_settings small_settings[] = {
    {2, 3, 2, 3, 1, 0.0, 0.0},
    {2, 4, 1, 2, 2, 0.7, -0.3},
    {1, 2, 3, 4, 3, -0.5, 1.0},
    {3, 3, 2, 5, 1, 0.2, 0.4},
};

TEST(TopologyDecoder, FindsTheBestOfEveryLegalPathOnShortInputs) {
    std::mt19937 rng(1501);
    for (const decoder_settings& settings : small_settings) {
        for (std::size_t residues = 1; residues <= 7; ++residues) {
            for (int trial = 0; trial < 6; ++trial) {
                // Alternates nearly even probabilities with sharply peaked ones, so that sometimes
                // the grammar and penalties weigh more and sometimes the residues do.
                const std::vector<float> lp = random_log_probabilities(rng, residues, trial % 2 ? 3.0 : 0.7);
                std::vector<rc> path(residues, rc::signal_peptide);
                std::vector<rc> best_path;
                double best = -std::numeric_limits<double>::infinity();
                // Numbers every assignment of five classes to the residues, 5^7 = 78125 for the
                // longest input. That growth is what limits this test to seven residues.
                for (std::size_t code = 0, total = static_cast<std::size_t>(std::pow(5, residues)); code < total; ++code) {
                    // Reads code as base-5 digits, lowest first: 7 gives class 2 for the first
                    // residue and class 1 for the second.
                    for (std::size_t i = 0, c = code; i < residues; ++i, c /= 5) path[i] = static_cast<rc>(c % 5);
                    if (!legal(path, settings)) continue;
                    // A path made of one loop is legal at any length, so a best path is always
                    // found. On a tie the first one met would stay, but random values make ties
                    // very unlikely.
                    if (const double score = path_score(path, lp, settings); score > best) {
                        best = score;
                        best_path = path;
                    }
                }
                const decoded_topology topology = decoded(lp, settings);
                EXPECT_EQ(topology.classes, best_path) << "length " << residues << " trial " << trial;
                // The two scores may add the same terms in a different order, so a tiny rounding
                // difference is allowed.
                EXPECT_NEAR(topology.score, best, 1e-9);
            }
        }
    }
}

TEST(TopologyDecoder, EveryDecodedPathIsLegalAndDescribedByItsFields) {
    std::mt19937 rng(1502);
    // Besides the defaults, these rows cover negative penalties, which reward extra segments, and
    // fixed lengths, where minimum and maximum are equal.
    const decoder_settings settings_table[] = {
        {}, {15, 35, 10, 60, 4, 2.0, 1.0}, {5, 8, 2, 6, 2, -3.0, -2.0}, {20, 20, 30, 30, 1, 0.0, 5.0}};
    for (const decoder_settings& settings : settings_table) {
        for (int trial = 0; trial < 40; ++trial) {
            // Lengths up to 400 are far beyond an exhaustive search, so this test checks that the
            // result is consistent, not that it is the best.
            const std::size_t residues = std::uniform_int_distribution<std::size_t>(1, 400)(rng);
            const std::vector<float> lp = random_log_probabilities(rng, residues, 0.5 + trial % 5);
            const decoded_topology topology = decoded(lp, settings);
            ASSERT_EQ(topology.classes.size(), residues);
            EXPECT_TRUE(legal(topology.classes, settings)) << "trial " << trial;
            EXPECT_NEAR(topology.score, path_score(topology.classes, lp, settings), 1e-6);

            std::size_t signal = 0;
            while (signal < residues && topology.classes[signal] == rc::signal_peptide) ++signal;
            // The end is the 1-based position of the last signal residue, which equals the number
            // of leading signal residues and is 0 when there are none.
            EXPECT_EQ(topology.signal_peptide_end, static_cast<std::int32_t>(signal));
            std::size_t helix_count = 0;
            for (const run& x : runs_of(topology.classes)) {
                if (!is_helix(x.kind)) continue;
                ASSERT_LT(helix_count, topology.helices.size());
                const decoded_helix& h = topology.helices[helix_count++];
                // Converts the run to 1-based, inclusive positions: a run with first 25 and length
                // 20 must be reported as 26 to 45.
                EXPECT_EQ(h.first, static_cast<std::int32_t>(x.first + 1));
                EXPECT_EQ(h.last, static_cast<std::int32_t>(x.first + x.length));
                EXPECT_EQ(h.orientation == crossing::inside_to_outside, x.kind == rc::helix_inside_to_outside);
                EXPECT_GT(h.confidence, 0.0);
                // The slack covers float rounding, which can lift the summed probability of the
                // two helix classes slightly above 1.
                EXPECT_LE(h.confidence, 1.0 + 1e-6);
            }
            // The loop proves that each helix run has its entry; equal counts prove that there are
            // no entries beyond those.
            EXPECT_EQ(helix_count, topology.helices.size());
            EXPECT_EQ(topology.globular(), helix_count == 0);
        }
    }
}

// Log-probabilities that give each residue's class of `pattern` the probability `p`
// and share the rest evenly (S signal peptide, i/o loops, H i->o helix, h o->i helix).
std::vector<float> favouring(const std::string& pattern, double p = 0.9) {
    // The order of the letters is the numeric order of residue_class, because the index k is also
    // the column of the value. letters_of uses the same string to go back.
    const std::string letters = "SioHh";
    std::vector<float> values;
    for (char c : pattern) {
        for (std::size_t k = 0; k < residue_class_count; ++k) {
            // With p = 0.9 each of the other four classes gets 0.025, so the five always sum to 1.
            values.push_back(static_cast<float>(std::log(letters[k] == c ? p : (1 - p) / 4)));
        }
    }
    return values;
}

std::string letters_of(const std::vector<rc>& classes) {
    std::string text;
    for (rc c : classes) text += "SioHh"[static_cast<std::size_t>(c)];
    return text;
}

TEST(TopologyDecoder, DecodesClearProfilesAsTheyStand) {
    struct example {
        std::string profile;
        std::string expected;
        // Where the path starts with a helix, the side follows from the helix direction: H begins
        // inside and h outside. After a signal peptide it is outside.
        loop_side n_terminal_side;
    };
    const std::string helix20(20, 'H'), back20(20, 'h');
    // In the row with the helix that grows, turning a neighbour on either side into helix costs
    // the same log(0.9 / 0.025), so the row also fixes which side it grows on. In the row after
    // it, a helix would have to lead outside and contradict the 20 trailing i's, which costs more
    // than giving up its 10 residues.
    const example table[] = {
        {std::string(50, 'i'), std::string(50, 'i'), loop_side::inside},
        {std::string(50, 'o'), std::string(50, 'o'), loop_side::outside},
        {"iiiii" + helix20 + "ooooo" + back20 + "iiiii", "iiiii" + helix20 + "ooooo" + back20 + "iiiii",
         loop_side::inside},
        {std::string(20, 'S') + "ooooo" + back20 + "iii", std::string(20, 'S') + "ooooo" + back20 + "iii",
         loop_side::outside},
        // A signal peptide away from the N-terminus cannot be one.
        {std::string(20, 'i') + std::string(20, 'S') + std::string(20, 'i'), std::string(60, 'i'), loop_side::inside},
        // Helices have 15 residues at least: a short one grows to that length.
        {"iiiiiii" + std::string(10, 'H') + "ooooo", "ii" + std::string(15, 'H') + "ooooo", loop_side::inside},
        {"iiiii" + std::string(10, 'H') + std::string(20, 'i'), std::string(35, 'i'), loop_side::inside},
        // A helix at either end of the sequence.
        {helix20 + "oooo", helix20 + "oooo", loop_side::inside},
        {"oooo" + back20, "oooo" + back20, loop_side::outside},
    };
    for (const example& e : table) {
        const decoded_topology topology = decoded(favouring(e.profile), decoder_settings{});
        EXPECT_EQ(letters_of(topology.classes), e.expected) << e.profile;
        EXPECT_EQ(topology.n_terminal_side, e.n_terminal_side) << e.profile;
    }
}

TEST(TopologyDecoder, ReportsTheSignalPeptideAndTheHelicesWithTheirConfidence) {
    const std::string profile = std::string(20, 'S') + "ooooo" + std::string(20, 'h') + "iii";
    const decoded_topology topology = decoded(favouring(profile, 0.8), decoder_settings{});
    EXPECT_EQ(topology.signal_peptide_end, 20);
    EXPECT_NEAR(topology.signal_peptide_confidence, 0.8, 1e-6);
    ASSERT_EQ(topology.helices.size(), 1u);
    // The 20 signal and 5 loop residues come first, so the helix covers positions 26 to 45.
    EXPECT_EQ(topology.helices[0].first, 26);
    EXPECT_EQ(topology.helices[0].last, 45);
    EXPECT_EQ(topology.helices[0].orientation, crossing::outside_to_inside);
    EXPECT_NEAR(topology.helices[0].confidence, 0.8 + 0.05, 1e-6);  // both helix classes count
    EXPECT_FALSE(topology.globular());
}

TEST(TopologyDecoder, PenaltiesTradeSegmentsAgainstLoops) {
    const std::string profile = "iiiii" + std::string(20, 'H') + "ooooo";
    const std::vector<float> weak = favouring(profile, 0.3);
    decoder_settings settings;
    EXPECT_EQ(decoded(weak, settings).helices.size(), 1u);
    // At 0.3 against 0.175 a matching residue gains about 0.54. Giving up the helix costs 25
    // matches, the helix and one loop, or about 13.5, so a penalty of 100 outweighs it.
    settings.helix_penalty = 100;
    EXPECT_TRUE(decoded(weak, settings).globular());

    const std::vector<float> signal = favouring(std::string(20, 'S') + std::string(20, 'o'), 0.3);
    // Resets the helix penalty of 100 as well, so that only the signal penalty differs between the
    // next two checks.
    settings = {};
    EXPECT_EQ(decoded(signal, settings).signal_peptide_end, 20);
    settings.signal_penalty = 100;
    EXPECT_EQ(decoded(signal, settings).signal_peptide_end, 0);
}

TEST(TopologyDecoder, TakesValuesThatAreNotFiniteAsImpossible) {
    std::vector<float> lp = favouring(std::string(40, 'i'));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Steps of 3 over rows of 5 reach every class in turn, with NaN at odd indices and minus
    // infinity at even ones.
    for (std::size_t i = 0; i < lp.size(); i += 3) lp[i] = i % 2 ? nan : -inf;
    // Index 7 is skipped by the loop above. Taken at face value, plus infinity would win any
    // comparison and make the score infinite.
    lp[7] = inf;
    // Leaves residue 10 without any possible class. The decoder must still pass through it on a
    // legal path and report a finite score.
    for (std::size_t k = 0; k < residue_class_count; ++k) lp[10 * residue_class_count + k] = -inf;
    const decoded_topology topology = decoded(lp, decoder_settings{});
    EXPECT_TRUE(legal(topology.classes, decoder_settings{}));
    EXPECT_TRUE(std::isfinite(topology.score));
}

TEST(TopologyDecoder, RejectsRowsOfTheWrongWidthAndBadSettings) {
    const std::vector<float> seven(7, -1.0f);
    EXPECT_EQ(decode_topology(seven, {}).error, "log-probabilities: 7 values are not 5 per residue");
    // No values means no residues, which is a valid input with an empty result, not a row of the
    // wrong width.
    const decoding_result empty = decode_topology({}, {});
    EXPECT_EQ(empty.error, "");
    EXPECT_TRUE(empty.topology.classes.empty());

    struct bad {
        decoder_settings settings;
        std::string problem;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row spoils one thing in otherwise valid settings. In the two "is above" rows both
    // lengths are within their own range and only the pair is wrong; -1.7e308 is finite, so it
    // must fail on the range and not on finiteness.
    const bad table[] = {
        {{0, 35, 10, 60, 1, 0, 0}, "helix_min_length must lie between 1 and 200, not 0"},
        {{15, 201, 10, 60, 1, 0, 0}, "helix_max_length must lie between 1 and 200, not 201"},
        {{15, 35, -1, 60, 1, 0, 0}, "signal_min_length must lie between 1 and 200, not -1"},
        {{15, 35, 10, 300, 1, 0, 0}, "signal_max_length must lie between 1 and 200, not 300"},
        {{15, 35, 10, 60, 0, 0, 0}, "loop_min_length must lie between 1 and 50, not 0"},
        {{15, 35, 10, 60, 51, 0, 0}, "loop_min_length must lie between 1 and 50, not 51"},
        {{36, 35, 10, 60, 1, 0, 0}, "helix_min_length is above helix_max_length"},
        {{15, 35, 61, 60, 1, 0, 0}, "signal_min_length is above signal_max_length"},
        {{15, 35, 10, 60, 1, nan, 0}, "helix_penalty is not a finite number"},
        {{15, 35, 10, 60, 1, 0, -std::numeric_limits<double>::infinity()}, "signal_penalty is not a finite number"},
        {{15, 35, 10, 60, 1, -1.7e308, 0}, "helix_penalty must lie between -10000 and 10000, not -1.7e+308"},
        {{15, 35, 10, 60, 1, 0, 10000.5}, "signal_penalty must lie between -10000 and 10000, not 10000.5"},
    };
    for (const bad& b : table) {
        EXPECT_EQ(decoder_settings_problem(b.settings), b.problem);
        // The profile itself is well formed, so the error can only come from the settings and must
        // be the same text.
        EXPECT_EQ(decode_topology(favouring("iiii"), b.settings).error, b.problem);
    }
    EXPECT_EQ(decoder_settings_problem({}), "");
    // Both limits are inclusive: 10000 and -10000 pass, while 10000.5 was refused above.
    EXPECT_EQ(decoder_settings_problem({15, 35, 10, 60, 1, 10000, -10000}), "");
}

TEST(TopologyDecoder, SetsSettingsByName) {
    decoder_settings settings;
    EXPECT_EQ(set_decoder_setting(settings, "helix_min_length", "17"), "");
    EXPECT_EQ(set_decoder_setting(settings, "helix_max_length", "33"), "");
    EXPECT_EQ(set_decoder_setting(settings, "signal_min_length", "12"), "");
    EXPECT_EQ(set_decoder_setting(settings, "signal_max_length", "70"), "");
    EXPECT_EQ(set_decoder_setting(settings, "loop_min_length", "2"), "");
    EXPECT_EQ(set_decoder_setting(settings, "helix_penalty", "2.5"), "");
    EXPECT_EQ(set_decoder_setting(settings, "signal_penalty", "-1e-1"), "");
    EXPECT_EQ(settings, (decoder_settings{17, 33, 12, 70, 2, 2.5, -0.1}));

    // A refused value must leave the settings untouched; the copy is compared after all the
    // failing calls.
    const decoder_settings before = settings;
    EXPECT_EQ(set_decoder_setting(settings, "helix_min_length", "17.5"), "helix_min_length: not a whole number: 17.5");
    EXPECT_EQ(set_decoder_setting(settings, "loop_min_length", ""), "loop_min_length: not a whole number: ");
    EXPECT_EQ(set_decoder_setting(settings, "helix_penalty", "inf"), "helix_penalty: not a finite number: inf");
    EXPECT_EQ(set_decoder_setting(settings, "signal_penalty", "1x"), "signal_penalty: not a finite number: 1x");
    EXPECT_EQ(set_decoder_setting(settings, "helix_length", "20"), "unknown decoder setting: helix_length");
    // Only the start of a long name or value is quoted.
    EXPECT_EQ(set_decoder_setting(settings, std::string(100, 'h'), "20"),
              "unknown decoder setting: " + std::string(40, 'h') + "...");
    // The digit and 39 x's make up the 40 characters quoted before the dots.
    EXPECT_EQ(set_decoder_setting(settings, "helix_penalty", "1" + std::string(100, 'x')),
              "helix_penalty: not a finite number: 1" + std::string(39, 'x') + "...");
    EXPECT_EQ(settings, before);
}

// The fixture's cases, each decoded by training/decode.py (training/write_decoder_fixture.py).
struct fixture_case {
    std::string name;
    decoder_settings settings;
    std::vector<float> log_probabilities;
    // One digit per residue, the numeric value of its residue_class.
    std::string classes;
    double score = 0;
    std::int32_t signal_peptide_end = 0;
    std::string n_terminal_side;
    std::string helices;  // first-last:orientation:confidence ...
};

// Reads a file of keyword lines. A case line starts a new record and the other keys fill the
// latest one, so case has to come before them. Lines with an unknown key are skipped.
std::vector<fixture_case> read_fixture(const std::string& path) {
    std::ifstream in(path);
    std::vector<fixture_case> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "case") {
            cases.emplace_back();
            words >> cases.back().name;
        } else if (key == "settings") {
            for (std::string pair; words >> pair;) {
                // Splits a pair such as helix_penalty=2.5 into name and value. Settings that
                // aren't listed keep their defaults.
                const auto equals = pair.find('=');
                EXPECT_EQ(set_decoder_setting(cases.back().settings, pair.substr(0, equals), pair.substr(equals + 1)), "");
            }
        } else if (key == "residues") {
            std::size_t residues = 0;
            words >> residues;
            // The rows of values follow on the next lines and are consumed here, so the outer loop
            // goes on with the first line after them.
            for (std::size_t i = 0; i < residues && std::getline(in, line); ++i) {
                std::istringstream row(line);
                for (std::string value; row >> value;) cases.back().log_probabilities.push_back(std::stof(value));
            }
        } else if (key == "classes") {
            words >> cases.back().classes;
        } else if (key == "score") {
            std::string value;
            words >> value;
            // Kept in full double precision because the test compares the score for exact
            // equality.
            cases.back().score = std::stod(value);
        } else if (key == "signal_peptide_end") {
            words >> cases.back().signal_peptide_end;
        } else if (key == "n_terminal_side") {
            words >> cases.back().n_terminal_side;
        } else if (key == "helices") {
            // Takes the rest of the line, since the helices are separated by spaces. Without any
            // helix the string stays empty.
            std::getline(words >> std::ws, cases.back().helices);
        }
    }
    return cases;
}

TEST(TopologyDecoder, EqualsTheTrainersDecoderOnTheFixture) {
    const std::vector<fixture_case> cases = read_fixture(QUILON_FIXTURES "/learned/decoder_paths.txt");
    // A fixture that can't be opened yields no cases; without this check the loop would run zero
    // times and the test would pass.
    ASSERT_GE(cases.size(), 10u);
    for (const fixture_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.log_probabilities.size(), c.classes.size() * residue_class_count);
        const decoded_topology topology = decoded(c.log_probabilities, c.settings);
        std::string classes;
        for (rc k : topology.classes) classes += static_cast<char>('0' + static_cast<int>(k));
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(topology.score, c.score);  // the same arithmetic in the same order
        EXPECT_EQ(topology.signal_peptide_end, c.signal_peptide_end);
        EXPECT_EQ(topology.n_terminal_side == loop_side::inside ? "inside" : "outside", c.n_terminal_side);
        std::istringstream expected(c.helices);
        std::size_t h = 0;
        for (std::string item; expected >> item; ++h) {
            ASSERT_LT(h, topology.helices.size());
            const decoded_helix& helix = topology.helices[h];
            const std::string orientation =
                helix.orientation == crossing::inside_to_outside ? "inside_to_outside" : "outside_to_inside";
            // Everything up to the confidence is compared as text, as in 26-45:outside_to_inside:
            // for a helix at those positions. What follows the prefix is parsed as a number and
            // may differ by rounding.
            const std::string prefix =
                std::to_string(helix.first) + "-" + std::to_string(helix.last) + ":" + orientation + ":";
            ASSERT_EQ(item.substr(0, prefix.size()), prefix);
            EXPECT_NEAR(helix.confidence, std::stod(item.substr(prefix.size())), 1e-12);
        }
        // The check inside the loop catches too few decoded helices, this one too many.
        EXPECT_EQ(h, topology.helices.size());
    }
}

}  // namespace
}  // namespace quilon
