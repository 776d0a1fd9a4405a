/*
 * Checks the learned model from two sides: its forward pass against stored numbers and against
 * itself, and its reader against good and damaged text. Models are read from the fixture folder by
 * path, or their text is loaded, edited and handed to the parser. Both ways return a result whose
 * error text is empty on success, and the tests look at that before they rely on the model.
 * Forward results are flat vectors with learned_class_count values per residue, so value k of
 * residue r stands at r * learned_class_count + k.
 */
#include "learned/learned_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quilon {
namespace {

// Ends in a slash, so file names are appended directly.
const std::string fixtures = std::string(QUILON_FIXTURES) + "/learned/";

// Binary mode keeps each byte as stored, so the edits below can count on plain "\n" line ends. A
// file that cannot be opened gives an empty text, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. A failed read
// is therefore reported and the test goes on with whatever model came back.
learned_model fixture_model(const std::string& name) {
    learned_model_read read = read_learned_model(fixtures + name);
    EXPECT_EQ(read.error, "");
    return read.model;
}

// Only selected residues are stored. The expected values of rows[r] start at r *
// learned_class_count, while in the computed result they start at rows[r] * learned_class_count.
struct forward_case {
    std::string model;
    std::string residues;
    std::vector<std::size_t> rows;
    std::vector<float> expected;  // learned_class_count per listed row
};

// forward_cases.txt, written by training/write_model_fixture.py with the trainer's
// forward pass: "model FILE", "sequence RESIDUES", "rows N", then N lines "row v0..v4".
std::vector<forward_case> forward_cases() {
    std::ifstream in(fixtures + "forward_cases.txt");
    std::vector<forward_case> cases;
    std::string word;
    // Each round starts by taking the word "model", and the end of the file ends the loop. The
    // labels are read past without being compared, so the order of the entries must be kept. A
    // missing file gives an empty list.
    while (in >> word) {
        forward_case c;
        std::size_t rows = 0;
        in >> c.model >> word >> c.residues >> word >> rows;
        for (std::size_t r = 0; r < rows; ++r) {
            std::size_t row = 0;
            in >> row;
            c.rows.push_back(row);
            for (std::size_t k = 0; k < learned_class_count; ++k) {
                float v = 0;
                in >> v;
                c.expected.push_back(v);
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(LearnedModel, ForwardPassEqualsTheTrainers) {
    const std::vector<forward_case> cases = forward_cases();
    // Stops a missing or shortened case file from passing with nothing compared.
    ASSERT_EQ(cases.size(), 12u);
    for (const forward_case& c : cases) {
        SCOPED_TRACE(c.model + " on " + std::to_string(c.residues.size()) + " residues");
        const learned_model model = fixture_model(c.model);
        const std::vector<float> got = residue_log_probabilities(model, c.residues);
        // Has to be fatal, since the loops below index into got by the row numbers from the file.
        ASSERT_EQ(got.size(), c.residues.size() * learned_class_count);
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (std::size_t k = 0; k < learned_class_count; ++k)
                ASSERT_NEAR(got[c.rows[r] * learned_class_count + k], c.expected[r * learned_class_count + k], 1e-5)
                    << "row " << c.rows[r] << " class " << k;
    }
}

// Guards the fixtures rather than the code: without a case longer than two windows, the comparison
// with the trainer would no longer cover the joins between them.
TEST(LearnedModel, LongSequenceCrossesSeveralWindows) {
    const std::vector<forward_case> cases = forward_cases();
    std::size_t longest = 0;
    for (const forward_case& c : cases) longest = std::max(longest, c.residues.size());
    EXPECT_GT(longest, 2 * learned_window_residues);
}

// X is itself no letter of the alphabet, so it serves as the reference for any unknown character.
// The variants differ from it only at the third and fourth residue and cover letters, digits,
// signs and lowercase.
TEST(LearnedModel, LettersWithoutRegardToCaseAndUnknownOnesAsX) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    EXPECT_EQ(residue_log_probabilities(model, "mkvlaGHW"), residue_log_probabilities(model, "MKVLAGHW"));
    const std::vector<float> x = residue_log_probabilities(model, "MKXXLA");
    for (const char* other : {"MKBZLA", "MK*ULA", "MK1-LA", "MKbuLA"})
        EXPECT_EQ(residue_log_probabilities(model, other), x) << other;
}

TEST(LearnedModel, EmptySequenceGivesNothing) {
    EXPECT_TRUE(residue_log_probabilities(fixture_model("tiny_full_model.txt"), "").empty());
}

// The exponentials of the values of one residue must add up to 1, which fails if the normalisation
// is left out or runs over the wrong group of values.
TEST(LearnedModel, RowsAreLogProbabilities) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    const std::vector<float> values = residue_log_probabilities(model, "MKTLLVLAVLAAALAGPAFAQEVKLWG");
    for (std::size_t r = 0; r < values.size(); r += learned_class_count) {
        double total = 0;
        for (std::size_t k = 0; k < learned_class_count; ++k) total += std::exp(values[r + k]);
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
}

// All threads share one const model and sequence, and each writes its own result. A buffer shared
// between calls could show up as a difference from the run done alone.
TEST(LearnedModel, SameResultsFromConcurrentCalls) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    std::string residues;
    // 7 and 20 have no common factor, so the index walks 0, 7, 14, 1, 8 and so on through all 20
    // letters before repeating; 600 residues are 30 such rounds.
    for (int k = 0; k < 600; ++k) residues += "ACDEFGHIKLMNPQRSTVWY"[(k * 7) % 20];
    const std::vector<float> alone = residue_log_probabilities(model, residues);
    // Sized before the threads start and not resized later, since each thread holds a reference to
    // one of the elements.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&model, &residues, &result] { result = residue_log_probabilities(model, residues); });
    // Joining comes before the comparison, because the results may be read only once their writers
    // have finished.
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, alone);
}

TEST(LearnedModel, ReaderKeepsArchitectureDecoderSectionAndComments) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    EXPECT_EQ(model.alphabet, "ACDEFGHIKLMNPQRSTVWY");
    EXPECT_EQ(model.channels, 8);
    EXPECT_EQ(model.stem_kernel, 7);
    ASSERT_EQ(model.blocks.size(), 3u);
    EXPECT_EQ(model.blocks[2].dilation, 9);
    EXPECT_EQ(model.blocks[2].kernel, 5);
    // The stem with 7 taps reaches 3 residues to each side, and every block with 5 taps adds 2
    // times its dilation: 3 + 2 * 13 = 29.
    EXPECT_EQ(receptive_half_width(model), 3 + 2 * (1 + 3 + 9));
    // The stem counts three non-zero inputs per tap, one letter and two terminus signals: 168.
    // Each block costs 40 for the taps and 64 for the mixing, 312 for three, and the head 40,
    // together 520.
    EXPECT_EQ(multiply_adds_per_residue(model), 3 * 7 * 8 + 3 * (8 * 5 + 8 * 8) + 5 * 8);
    // Decoder values stay text and keep their order; comparing vectors of pairs checks both.
    const std::vector<std::pair<std::string, std::string>> decoder{{"helix_penalty", "1.5"},
                                                                   {"helix_min_length", "14"}};
    EXPECT_EQ(model.decoder_section, decoder);
    ASSERT_EQ(model.comments.size(), 1u);
    EXPECT_NE(model.comments[0].find("tiny random model"), std::string::npos);
}

// Puts a ceiling on the work per residue, so a shipped model that has grown wider or deeper fails
// here even if it reads correctly.
TEST(LearnedModel, ShippedModelReadsAndStaysWithinItsCost) {
    const learned_model_read read = read_learned_model(std::string(QUILON_SOURCE_DIR) + "/data/topology_model.txt");
    ASSERT_EQ(read.error, "");
    EXPECT_LE(multiply_adds_per_residue(read.model), 40000);
    EXPECT_FALSE(read.model.decoder_section.empty());
    const std::vector<float> values = residue_log_probabilities(read.model, "MKTLLVLAVLAAALAGPAFA");
    // A logarithm of a probability is at most 0, and isfinite also rules out minus infinity, which
    // a probability rounded to 0 would give.
    for (float v : values) EXPECT_TRUE(std::isfinite(v) && v <= 0);
}

// Changes the first match only and works on its own copy of the text. A pattern that is not found
// fails the test, so a changed fixture cannot quietly turn a broken file back into a good one.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The text up to (not including) the n-th line that starts with `prefix`.
std::string cut_before(const std::string& text, const std::string& prefix, int n = 1) {
    // Searching for the newline together with the prefix matches at line starts only, and at + 1
    // keeps that newline in the result. The space in "block " matters, since "blocks 3" would
    // match without it.
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) at = text.find("\n" + prefix, at + 1);
    return text.substr(0, at + 1);
}

TEST(LearnedModel, ReaderRejectsBrokenFiles) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    // The unedited text must parse first, so that every error below can be put down to the edit.
    ASSERT_EQ(parse_learned_model(good).error, "");
    // 24 is the length of the searched line with its newline, so numbers points at the first
    // weight. The count 1288 is 7 taps * 23 inputs * 8 channels, and with 9 channels the reader
    // asks for 1449.
    const std::size_t numbers = good.find("tensor stem_weight 1288\n") + 24;
    // Cut out of the file so that the cases need not know its value. replaced() takes the first
    // match in the whole text, so these digits must not occur earlier in the header.
    const std::string first_number = good.substr(numbers, good.find_first_of(" \n", numbers) - numbers);
    // Each row makes one edit and gives a part of the message it must cause. Edits to a count are
    // caught at the first tensor whose size no longer fits. 1e39 is a valid number but lies above
    // the largest float, about 3.4e38, so it is refused like an infinity.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"empty", "", "line 0: not a learned model file"},
        {"other magic", replaced(good, "quilon-learned-model 1", "quilon-learned-model 2"), "not a learned model file"},
        {"cut in the architecture", cut_before(good, "block "), "the file ends before its tensors"},
        {"cut inside a tensor", good.substr(0, good.size() / 2), "the file ends inside tensor"},
        {"cut before the end", cut_before(good, "end"), "the file ends inside tensor head_bias"},
        {"without end", replaced(good, "\nend\n", "\ntensor extra 1\n1\n"), "end expected after the last tensor"},
        {"text after the end", good + "tensor more 1\n", "text after the end"},
        {"tensor count other than the architecture's", replaced(good, "tensor stem_bias 8", "tensor stem_bias 9"),
         "tensor stem_bias must hold 8 numbers"},
        {"channels other than the tensors'", replaced(good, "channels 8", "channels 9"),
         "tensor stem_weight must hold 1449 numbers"},
        {"too few numbers", replaced(good, "tensor stem_bias 8\n", "tensor stem_bias 8\n1 2\ntensor x 1\n"),
         "tensor stem_bias holds too few numbers"},
        {"too many numbers", replaced(good, "\ntensor stem_bias", " 0.5\ntensor stem_bias"),
         "tensor stem_weight holds too many numbers"},
        {"tensors out of order", replaced(good, "tensor stem_bias", "tensor head_bias"),
         "tensor stem_bias expected, not head_bias"},
        {"not a number", replaced(good, first_number, "0.1x"), "not a finite number in tensor stem_weight: 0.1x"},
        {"nan", replaced(good, first_number, "nan"), "not a finite number in tensor stem_weight: nan"},
        {"infinity", replaced(good, first_number, "-inf"), "not a finite number in tensor stem_weight: -inf"},
        {"beyond float", replaced(good, first_number, "1e39"), "not a finite number in tensor stem_weight: 1e39"},
        {"more blocks than declared", replaced(good, "blocks 3", "blocks 2"), "more block lines than blocks"},
        {"fewer blocks than declared", replaced(good, "blocks 3", "blocks 4"), "fewer block lines than blocks"},
        {"even kernel", replaced(good, "block separable 5 1", "block separable 4 1"), "a block kernel must be odd"},
        {"huge dilation", replaced(good, "block separable 5 1", "block separable 5 100000"),
         "a block dilation must lie between 1 and 1024"},
        {"unknown block kind", replaced(good, "block separable 5 1", "block sideways 5 1"),
         "a block is separable or full"},
        {"huge channel count", replaced(good, "channels 8", "channels 4000000000"), "channels must lie between"},
        {"negative channel count", replaced(good, "channels 8", "channels -8"), "channels must lie between"},
        {"zero decay", replaced(good, "terminus_decay 20", "terminus_decay 0"), "terminus_decay must be a positive"},
        {"repeated letter", replaced(good, "alphabet ACDEFGHIKLMNPQRSTVWY", "alphabet ACDEFGHIKLMNPQRSTVWA"),
         "the alphabet must be distinct"},
        {"other classes", replaced(good, "classes S inside", "classes S in"), "classes other than"},
        {"unknown design", replaced(good, "design dilated_cnn", "design lstm"), "unknown design lstm"},
        {"key twice", replaced(good, "channels 8", "channels 8\nchannels 8"), "channels given twice"},
        {"key missing", replaced(good, "stem_kernel 7\n", ""), "the architecture lacks stem_kernel"},
        {"unknown key", replaced(good, "channels 8", "channels 8\nwidth 3"), "unknown key width"},
        {"decoder line without value", replaced(good, "decoder helix_penalty 1.5", "decoder helix_penalty"),
         "a decoder line needs a name and a value"},
    };
    for (const auto& c : cases) {
        const learned_model_read read = parse_learned_model(c.text);
        // Searches for a part of the message, so the line number in front of it may move with the
        // fixture. The reported text is printed on failure.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
        // A failed read must not hand back a partly filled model, even when the error comes after
        // the block lines were read.
        EXPECT_TRUE(read.model.blocks.empty()) << c.what;
    }
}

// Compares complete messages, where the test above accepts a part: a fault in the text is located
// by its line, a file that cannot be opened by its path.
TEST(LearnedModel, ReaderNamesTheLineAndThePath) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    // The edit keeps the number of lines, so 7 is the place of the channels line in the fixture
    // and changes if lines are added above it.
    EXPECT_EQ(parse_learned_model(replaced(good, "channels 8", "channels x")).error,
              "line 7: channels must lie between 1 and 512");
    const learned_model_read missing = read_learned_model(fixtures + "no_such_model.txt");
    EXPECT_EQ(missing.error, fixtures + "no_such_model.txt: cannot be opened");
}

}  // namespace
}  // namespace quilon
