/*
 * Runs the learned topology prediction end to end on small fixture models and compares it with the
 * same steps taken separately. A model is loaded from a text file, the network turns a sequence
 * into log-probabilities per residue and class, and the decoder turns those into a topology. The
 * tests check that predict_learned joins these stages without changing a value, and that memory
 * reused between calls leaves no trace in the results. Others cover a model that was never loaded,
 * the loader's error messages and the model named by default_learned_model_file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "learned/learned_model.h"
#include "learned/topology_decoder.h"
#include "support/run_binary.h"

namespace quilon {
namespace {

const std::string fixtures = std::string(QUILON_FIXTURES) + "/learned/";

// Read in binary, so the bytes and newlines match what the caller later writes back. A file that
// can't be opened gives an empty string, which the caller has to catch itself.
std::string fixture_text(const std::string& name) {
    std::ifstream in(fixtures + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string residues =
    "MKTLLLTLVVVTIVCLDLGYTLKCHNTTSPLSLLAIVLGGLLLGAVAAFLIWRRKKQGGSLEQWVKYAAAIIGFVLLLAVLLY";

TEST(LearnedPrediction, IsTheDecodedTopologyOfTheNetworksClasses) {
    // A single network's classes are its own; an ensemble's the mean of its members'.
    const struct {
        const char* file;
        std::size_t members;
        // Cost per residue, which for an ensemble is the sum over its members: 520 + 336 + 150 =
        // 1006.
        std::int64_t multiply_adds;
    } models[] = {{"tiny_separable_model.txt", 1, 520}, {"tiny_ensemble_model.txt", 3, 520 + 336 + 150}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.file);
        const learned_model_load load = load_learned_model(fixtures + m.file);
        ASSERT_EQ(load.error, "");
        ASSERT_EQ(load.model.members->size(), m.members);
        EXPECT_EQ(load.model.decoder.helix_penalty, 1.5);  // from the file's decoder section
        EXPECT_EQ(load.model.decoder.helix_min_length, 14);
        // Compared with a freshly constructed decoder_settings, not a literal, so a change of the
        // default doesn't break this line.
        EXPECT_EQ(load.model.decoder.helix_max_length, decoder_settings{}.helix_max_length);
        EXPECT_EQ(load.model.multiply_adds_per_residue, m.multiply_adds);

        std::vector<float> working;
        std::vector<double> sums;
        // One member goes through the single-network function and several through the averaging
        // one. The comparisons below are exact, so predict_learned has to reach the same bits as
        // this route.
        const std::vector<float> log_probabilities =
            m.members == 1 ? residue_log_probabilities(load.model.members->front(), residues)
                           : ensemble_log_probabilities(*load.model.members, residues, working, sums);
        const decoding_result expected = decode_topology(log_probabilities, load.model.decoder);
        const learned_prediction kept = predict_learned(load.model, residues, true);
        EXPECT_EQ(kept.topology.classes, expected.topology.classes);
        EXPECT_EQ(kept.topology.score, expected.topology.score);
        EXPECT_EQ(kept.log_probabilities, log_probabilities);
        // The last argument only decides whether the log-probabilities are handed back; the
        // classes must not depend on it.
        const learned_prediction dropped = predict_learned(load.model, residues, false);
        EXPECT_EQ(dropped.topology.classes, expected.topology.classes);
        EXPECT_TRUE(dropped.log_probabilities.empty());
    }
}

TEST(LearnedPrediction, WorkingMemoryKeptFromCallToCallChangesNothing) {
    for (const char* file : {"tiny_separable_model.txt", "tiny_ensemble_model.txt"}) {
        const learned_model_load load = load_learned_model(fixtures + file);
        ASSERT_EQ(load.error, "");
        // One workspace serves all four lengths of a model, so anything left over from the
        // 700-residue call would show in the 5-residue one.
        learned_workspace workspace;
        // Longer and shorter than before, and across several windows.
        for (const std::size_t length :
             {std::size_t{700}, std::size_t{5}, 2 * learned_window_residues + 100, std::size_t{40}}) {
            std::string sequence;
            // Steps through the 83 residues seven at a time, wrapping around: k = 11 takes index
            // 77 and k = 12 takes 84 % 83 = 1. As 7 and 83 share no factor, every residue is used
            // before the order repeats.
            for (std::size_t k = 0; k < length; ++k) sequence += residues[(k * 7) % residues.size()];
            const learned_prediction alone = predict_learned(load.model, sequence, true);
            const learned_prediction kept = predict_learned(load.model, sequence, true, workspace);
            EXPECT_EQ(kept.log_probabilities, alone.log_probabilities) << file << ", " << length;
            EXPECT_EQ(kept.topology.classes, alone.topology.classes) << file << ", " << length;
        }
    }
}

TEST(LearnedPrediction, ModelLeftAsConstructedPredictsNothing) {
    // A default-constructed model has had nothing loaded into it; the call must return empty
    // results, even for a non-empty sequence.
    const learned_prediction nothing = predict_learned(learned_topology_model{}, residues, true);
    EXPECT_TRUE(nothing.topology.classes.empty());
    EXPECT_TRUE(nothing.log_probabilities.empty());
}

TEST(LearnedPrediction, LoadingNamesWhatIsWrongWithTheDecoderSection) {
    const test::temp_dir dir;
    const std::string good = fixture_text("tiny_separable_model.txt");
    const std::string line = "decoder helix_min_length 14\n";
    const std::size_t at = good.find(line);
    // The offset feeds the line count below, and the loop repeats the same search. Without a match
    // there, replace would throw instead of failing the test clearly.
    ASSERT_NE(at, std::string::npos);
    // The error names the line, as every error of the reader does.
    const std::string named = ": line " + std::to_string(std::count(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1) + ": ";
    struct bad {
        std::string decoder_line;
        std::string error;
    };
    const bad table[] = {
        {"decoder helix_length 14\n", named + "decoder unknown decoder setting: helix_length"},
        {"decoder helix_min_length fourteen\n", named + "decoder helix_min_length: not a whole number: fourteen"},
        {"decoder helix_min_length 40\n", named + "decoder helix_min_length is above helix_max_length"},
        {"decoder loop_min_length 0\n", named + "decoder loop_min_length must lie between 1 and 50, not 0"},
        {"decoder signal_penalty -1.7e308\n", named + "decoder signal_penalty must lie between -10000 and 10000, not -1.7e+308"},
    };
    for (const bad& b : table) {
        std::string text = good;
        // Each row starts from a fresh copy and swaps one whole line, newline included, so the
        // line number worked out above holds for every row.
        text.replace(text.find(line), line.size(), b.decoder_line);
        const std::string path = (dir.path / "model.txt").string();
        test::write_file(path, text);
        EXPECT_EQ(load_learned_model(path).error, path + b.error);
    }
    const std::string missing = (dir.path / "missing.txt").string();
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with the path.
    EXPECT_EQ(load_learned_model(missing).error.rfind(missing, 0), 0u);
}

TEST(LearnedPrediction, ShippedModelLoads) {
    const learned_model_load load = load_learned_model(std::string(QUILON_SOURCE_DIR) + "/data/" +
                                                       default_learned_model_file);
    ASSERT_EQ(load.error, "");
    EXPECT_EQ(predict_learned(load.model, residues, false).topology.classes.size(), residues.size());
}

}  // namespace
}  // namespace quilon
