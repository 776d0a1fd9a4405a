/*
 * Checks the learned model reader, the forward pass and the ensemble average against fixture files
 * and against texts broken on purpose. Numeric tests load a fixture, run it on a sequence and
 * compare the flat result, one row of learned_class_count values per residue, with rows the
 * trainer wrote. Reader tests start from a fixture that parses, change one place in its text with
 * replaced() or cut_before(), and compare the error that comes back. The tests share no mutable
 * state and can run in any order, but the expected line numbers, tensor sizes and costs are tied
 * to the fixtures' contents, so regenerated fixtures may need new numbers here.
 */
#include "learned/learned_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quilon {
namespace {

// Ends in a slash because callers append a bare file name. QUILON_FIXTURES is a macro that the
// build must define as a string.
const std::string fixtures = std::string(QUILON_FIXTURES) + "/learned/";

// Binary mode keeps the bytes as they are on disk, so offsets computed in the text hold on
// platforms that translate line ends. A file that cannot be opened gives an empty string, which
// shows up later as a failed search or parse.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a read error
// the caller still goes on with whatever the reader returned, so callers that index members check
// the count first.
learned_model_file fixture_file(const std::string& name) {
    learned_model_read read = read_learned_model(fixtures + name);
    EXPECT_EQ(read.error, "");
    return read.file;
}

// For files that hold a single network. With no members it returns a default model, so the failed
// expectation is reported without indexing an empty vector.
learned_model fixture_model(const std::string& name) {
    learned_model_file file = fixture_file(name);
    EXPECT_EQ(file.members.size(), 1u);
    return file.members.empty() ? learned_model{} : file.members[0];
}

struct forward_case {
    std::string model;
    std::string residues;
    // Indexes of the residues whose values were recorded; a case need not list the whole sequence.
    // Entry r here belongs to the learned_class_count values that start at expected[r *
    // learned_class_count].
    std::vector<std::size_t> rows;
    std::vector<float> expected;  // learned_class_count per listed row
};

// forward_cases.txt and ensemble_cases.txt, written by training/write_model_fixture.py with
// the trainer's forward pass: "model FILE", "sequence RESIDUES", "rows N", then N lines
// "row v0..v4".
std::vector<forward_case> forward_cases(const std::string& name = "forward_cases.txt") {
    // A file that cannot be opened gives no cases. The tests that loop over cases therefore assert
    // the number of cases, or a minimum length, so that an empty list cannot pass.
    std::ifstream in(fixtures + name);
    std::vector<forward_case> cases;
    std::string word;
    // This takes the word "model"; the later keywords are read into the same variable and dropped
    // by position, unchecked. Extraction skips white space, so a case needs at least one residue:
    // with none, the word "rows" would be taken as the sequence.
    while (in >> word) {
        forward_case c;
        std::size_t rows = 0;
        in >> c.model >> word >> c.residues >> word >> rows;
        for (std::size_t r = 0; r < rows; ++r) {
            // The first number on the line is the residue's 0-based index and the class values
            // follow it, so the index has to be read before the inner loop.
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

// The values the trainer wrote for the case's rows, to 1e-5.
void expect_trainers_rows(const std::vector<float>& got, const forward_case& c) {
    // The size is checked first because the loop below indexes got by residue. A failed ASSERT
    // leaves this helper only, not the test that called it, so a caller's loop goes on to its next
    // case.
    ASSERT_EQ(got.size(), c.residues.size() * learned_class_count);
    // The two sides are laid out differently: got has a row for each residue, expected one for
    // each listed row. With five classes, if the second listed row is residue 30, its class 2
    // compares got[30 * 5 + 2] = got[152] with expected[1 * 5 + 2] = expected[7].
    for (std::size_t r = 0; r < c.rows.size(); ++r)
        for (std::size_t k = 0; k < learned_class_count; ++k)
            ASSERT_NEAR(got[c.rows[r] * learned_class_count + k], c.expected[r * learned_class_count + k], 1e-5)
                << "row " << c.rows[r] << " class " << k;
}

TEST(LearnedModel, ForwardPassEqualsTheTrainers) {
    const std::vector<forward_case> cases = forward_cases();
    // A fixed count, so that a missing or shortened case file fails instead of leaving the loop
    // with little or nothing to compare.
    ASSERT_EQ(cases.size(), 18u);
    for (const forward_case& c : cases) {
        // Names the model and the length in a failure reported from inside the helper, where the
        // case would otherwise be unknown.
        SCOPED_TRACE(c.model + " on " + std::to_string(c.residues.size()) + " residues");
        const learned_model model = fixture_model(c.model);
        const std::vector<float> got = residue_log_probabilities(model, c.residues);
        expect_trainers_rows(got, c);
    }
}

// Runs no network: it guards the test data. The comparison with the trainer covers the joins
// between windows only while some case is longer than two windows, and this fails if new fixtures
// lose that length.
TEST(LearnedModel, LongSequenceCrossesSeveralWindows) {
    const std::vector<forward_case> cases = forward_cases();
    std::size_t longest = 0;
    for (const forward_case& c : cases) longest = std::max(longest, c.residues.size());
    EXPECT_GT(longest, 2 * learned_window_residues);
}

TEST(LearnedModel, LettersWithoutRegardToCaseAndUnknownOnesAsX) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    // Compared exactly, not within a tolerance: once case is ignored, both strings give the
    // network the same input, so the arithmetic is the same too.
    EXPECT_EQ(residue_log_probabilities(model, "mkvlaGHW"), residue_log_probabilities(model, "MKVLAGHW"));
    const std::vector<float> x = residue_log_probabilities(model, "MKXXLA");
    // Each string differs from MKXXLA at positions 2 and 3 only, with letters outside the
    // 20-letter alphabet, signs, a digit or lower case. The length has to stay at six for the
    // results to be comparable.
    for (const char* other : {"MKBZLA", "MK*ULA", "MK1-LA", "MKbuLA"})
        EXPECT_EQ(residue_log_probabilities(model, other), x) << other;
}

TEST(LearnedModel, EmptySequenceGivesNothing) {
    EXPECT_TRUE(residue_log_probabilities(fixture_model("tiny_full_model.txt"), "").empty());
}

TEST(LearnedModel, RowsAreLogProbabilities) {
    const learned_model model = fixture_model("tiny_separable_model.txt");
    const std::vector<float> values = residue_log_probabilities(model, "MKTLLVLAVLAAALAGPAFAQEVKLWG");
    // Steps from row to row through the flat result. The exponentials of a row's logarithms must
    // sum to 1, which catches a missing or misplaced normalisation without needing the trainer's
    // values.
    for (std::size_t r = 0; r < values.size(); r += learned_class_count) {
        double total = 0;
        for (std::size_t k = 0; k < learned_class_count; ++k) total += std::exp(values[r + k]);
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
}

TEST(LearnedModel, SameResultsFromConcurrentCalls) {
    // One const model is shared by the threads, so a forward pass that kept scratch data in the
    // model or in a static variable could show up as a differing result.
    const learned_model model = fixture_model("tiny_separable_model.txt");
    std::string residues;
    // 7 and 20 have no common factor, so k * 7 % 20 runs 0, 7, 14, 1, 8 and so on through the 20
    // letters before repeating. The sequence starts AIRCK and holds 30 such rounds.
    for (int k = 0; k < 600; ++k) residues += "ACDEFGHIKLMNPQRSTVWY"[(k * 7) % 20];
    const std::vector<float> alone = residue_log_probabilities(model, residues);
    // Sized before the threads start, because each thread holds a reference to its own element.
    // Growing the vector later could move the elements away from under them.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&model, &residues, &result] { result = residue_log_probabilities(model, residues); });
    // The results may be read only after the joins. The threads also use locals of this test by
    // reference, so they have to finish before it returns.
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, alone);
}

// The decoder section and the one comment the fixture writer gives every fixture file.
void expect_fixture_decoder_and_comment(const learned_model_file& file, const std::string& comment) {
    // Pairs of text in file order: the section keeps the values as written, so "1.5" is compared
    // as a string and a changed order of lines would fail.
    const std::vector<std::pair<std::string, std::string>> decoder{{"helix_penalty", "1.5"},
                                                                   {"helix_min_length", "14"}};
    EXPECT_EQ(file.decoder_section, decoder);
    // Stops the helper before comments[0] is read from an empty list. The text is then searched
    // for, not matched whole, so the fixture's comment may say more.
    ASSERT_EQ(file.comments.size(), 1u);
    EXPECT_NE(file.comments[0].find(comment), std::string::npos);
}

TEST(LearnedModel, ReaderKeepsArchitectureDecoderSectionAndComments) {
    const learned_model_file file = fixture_file("tiny_separable_model.txt");
    ASSERT_EQ(file.members.size(), 1u);
    const learned_model& model = file.members[0];
    EXPECT_EQ(model.alphabet, "ACDEFGHIKLMNPQRSTVWY");
    EXPECT_EQ(model.channels, 8);
    EXPECT_EQ(model.stem_kernel, 7);
    ASSERT_EQ(model.blocks.size(), 3u);
    EXPECT_EQ(model.blocks[2].dilation, 9);
    EXPECT_EQ(model.blocks[2].kernel, 5);
    // Half the stem kernel, 7 / 2 = 3, plus half of each block's kernel times its dilation: 2 * 1
    // + 2 * 3 + 2 * 9 = 26. That makes 29 residues on either side.
    EXPECT_EQ(receptive_half_width(model), 3 + 2 * (1 + 3 + 9));
    // Stem 3 * 7 * 8 = 168, three separable blocks of 8 * 5 + 8 * 8 = 104 each, head 5 * 8 = 40,
    // together 520. The stem is charged for 3 inputs per position, although its 1288 weights are 8
    // * 7 * 23, that is 23 inputs wide.
    EXPECT_EQ(multiply_adds_per_residue(model), 3 * 7 * 8 + 3 * (8 * 5 + 8 * 8) + 5 * 8);
    expect_fixture_decoder_and_comment(file, "tiny random model");
}

TEST(LearnedModel, ReaderKeepsTheRecurrentDesign) {
    const learned_model model = fixture_model("tiny_recurrent_model.txt");
    EXPECT_EQ(model.design, learned_design::conv_bigru);
    EXPECT_EQ(model.channels, 6);
    EXPECT_EQ(model.hidden, 5);
    // This design has no blocks key in the file; its one kernel is held as a single block of
    // dilation 1, so code that walks the blocks works for both designs.
    ASSERT_EQ(model.blocks.size(), 1u);
    EXPECT_EQ(model.blocks[0].kernel, 3);
    EXPECT_EQ(model.blocks[0].dilation, 1);
    // Counts the stem (2) and the one block (1). The recurrent layer adds nothing here, although
    // its state carries information along the sequence.
    EXPECT_EQ(receptive_half_width(model), 2 + 1);
    // Stem 90, block 18 + 36 = 54, recurrent layer 330, head 50, together 524. The recurrent term
    // is two directions times three weight sets, each 6 * 5 from the channels and 5 * 5 from the
    // hidden state. The head reads both directions, hence 5 * 2 * 5.
    EXPECT_EQ(multiply_adds_per_residue(model), 3 * 5 * 6 + 6 * 3 + 6 * 6 + 2 * 3 * (6 * 5 + 5 * 5) + 5 * 2 * 5);
}

TEST(LearnedModel, EachDesignTakesOnlyItsOwnArchitectureKeys) {
    const std::string recurrent = file_text(fixtures + "tiny_recurrent_model.txt");
    const std::string separable = file_text(fixtures + "tiny_separable_model.txt");
    // Changes the first match only. If the text to change is absent the test fails here, since
    // otherwise the case would parse an unchanged file and report a puzzling missing error.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Most cases add or drop an architecture line. The last one leaves the architecture alone and
    // miscounts a tensor: 90 is 3 weight sets * 5 hidden * 6 channels, so the reader works out the
    // size from the keys and compares it with the tensor's header.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {replaced(recurrent, "hidden 5\n", ""), "the architecture lacks hidden"},
        {replaced(recurrent, "kernel 3\n", ""), "the architecture lacks kernel"},
        {replaced(recurrent, "kernel 3\n", "kernel 3\nblocks 1\n"), "blocks is not a key of design conv_bigru"},
        {replaced(recurrent, "kernel 3\n", "kernel 4\n"), "kernel must be odd, 1 to 63"},
        {replaced(recurrent, "hidden 5\n", "hidden 0\n"), "hidden must lie between 1 and 512"},
        {replaced(separable, "blocks 3\n", "blocks 3\nhidden 4\n"), "hidden is not a key of design dilated_cnn"},
        {replaced(recurrent, "tensor gru_backward_input_weight 90", "tensor gru_backward_input_weight 89"),
         "tensor gru_backward_input_weight must hold 90 numbers"},
    };
    for (const auto& c : cases) {
        const learned_model_read read = parse_learned_model(c.text);
        // Searches for the message within the error because the reader puts the line number in
        // front of it.
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    }
}

TEST(LearnedModel, ShippedModelReadsAndStaysWithinItsCost) {
    const learned_model_read read = read_learned_model(std::string(QUILON_SOURCE_DIR) + "/data/topology_model.txt");
    // ASSERT, because the rest of the test indexes the members.
    ASSERT_EQ(read.error, "");
    // A convolutional network and two recurrent ones, a GRU of 32 + 32 and one of 64 + 64.
    ASSERT_EQ(read.file.members.size(), 3u);
    EXPECT_EQ(read.file.members[0].design, learned_design::dilated_cnn);
    EXPECT_EQ(read.file.members[1].design, learned_design::conv_bigru);
    EXPECT_EQ(read.file.members[2].design, learned_design::conv_bigru);
    // Pins the cost of the shipped file at 84544 multiply-adds per residue, one term per member in
    // file order. A retrained model of another size has to change these terms.
    EXPECT_EQ(multiply_adds_per_residue(read.file.members), 30080 + 14784 + 39680);
    EXPECT_FALSE(read.file.decoder_section.empty());
    std::vector<float> working;
    std::vector<double> sums;
    const std::vector<float> values =
        ensemble_log_probabilities(read.file.members, "MKTLLVLAVLAAALAGPAFA", working, sums);
    // The sequence has 20 residues.
    EXPECT_EQ(values.size(), 20 * learned_class_count);
    // A logarithm of a probability is at most 0. isfinite is needed beside it because minus
    // infinity would pass the comparison with 0.
    for (float v : values) EXPECT_TRUE(std::isfinite(v) && v <= 0);
}

// Takes the text by value, so the caller's copy stays intact for the next case. Only the first
// occurrence changes, so `from` has to be specific enough to hit the intended line; an absent one
// fails the test.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The text up to (not including) the n-th line that starts with `prefix`.
std::string cut_before(const std::string& text, const std::string& prefix, int n = 1) {
    std::size_t at = 0;
    // Looks for the line break before the prefix, so a match inside a line does not count, nor
    // does the text's first line. The next search starts one past the last match. Cutting
    // "a\nb\nc" before "b" finds the break at 1 and keeps "a\n". With no match npos + 1 wraps to 0
    // and the result is empty.
    for (int k = 0; k < n; ++k) at = text.find("\n" + prefix, at + 1);
    return text.substr(0, at + 1);
}

TEST(LearnedModel, ReaderRejectsBrokenFiles) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    // The unchanged text has to parse, otherwise an error below could come from the fixture and
    // not from the change made to it.
    ASSERT_EQ(parse_learned_model(good).error, "");
    // The header with its line break is 24 characters long, so this is the offset of the tensor's
    // first number. The 1288 ties it to 8 channels, kernel 7 and 23 inputs.
    const std::size_t numbers = good.find("tensor stem_weight 1288\n") + 24;
    // The number as written, up to the next space or line break. It is later handed to replaced(),
    // which changes the first match in the whole file, so the same text must not occur ahead of
    // this tensor.
    const std::string first_number = good.substr(numbers, good.find_first_of(" \n", numbers) - numbers);
    // Each case makes one change and names the error that must win. With channels 9 the stem needs
    // 9 * 7 * 23 = 1449 numbers, so the 1288 no longer fits. 1e39 is an ordinary double but lies
    // beyond the largest float, about 3.4e38, and counts as not finite. Cutting before "end" is
    // reported inside head_bias, the last tensor, because nothing has closed its numbers yet.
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
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
        // A failed read gives no members at all, so a caller cannot pick up a half-read network by
        // overlooking the error.
        EXPECT_TRUE(read.file.members.empty()) << c.what;
    }
}

// Finite weights can still overflow the forward pass into infinities and not-a-numbers:
// one stem weight near the float limit is enough. Trained weights stay far below.
TEST(LearnedModel, ReaderRefusesWeightsThatCouldOverflow) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    const std::size_t numbers = good.find("tensor stem_weight 1288\n") + 24;
    const std::string first_number = good.substr(numbers, good.find_first_of(" \n", numbers) - numbers);
    // 3e38 still fits a float, so it passes the check on single numbers and reaches the later one,
    // which looks at what the weights can add up to. That error concerns the whole network and
    // carries no line number.
    const learned_model_read read = parse_learned_model(replaced(good, first_number, "3e38"));
    EXPECT_EQ(read.error, "the weights are so large that the network's numbers could overflow");
    EXPECT_TRUE(read.file.members.empty());
    // The other side of the check: ordinary weights keep the bound below 1e6, more than 30 orders
    // of magnitude under the float limit, so the refusal does not touch them.
    for (const char* name : {"tiny_separable_model.txt", "tiny_full_model.txt"})
        EXPECT_LT(largest_activation_bound(fixture_model(name)), 1e6) << name;
}

TEST(LearnedModel, ReaderNamesTheLineAndThePath) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    // Text that is no number gets the same message as a number out of range. The 7 is the place of
    // the channels line in this fixture.
    EXPECT_EQ(parse_learned_model(replaced(good, "channels 8", "channels x")).error,
              "line 7: channels must lie between 1 and 512");
    // In an ensemble, the member too.
    const std::string ensemble = file_text(fixtures + "tiny_ensemble_model.txt");
    const auto channels_at = static_cast<std::ptrdiff_t>(ensemble.find("channels 5"));
    // The line breaks before the match, plus one, give its 1-based line. The first two members
    // have 8 and 6 channels, so "channels 5" is found in the third, which the message must name.
    const auto channels_line = std::count(ensemble.begin(), ensemble.begin() + channels_at, '\n') + 1;
    EXPECT_EQ(parse_learned_model(replaced(ensemble, "channels 5", "channels 0")).error,
              "line " + std::to_string(channels_line) + ": member 3: channels must lie between 1 and 512");
    // When the file cannot be opened there is no line to point at, so the path stands in front of
    // the message.
    const learned_model_read missing = read_learned_model(fixtures + "no_such_model.txt");
    EXPECT_EQ(missing.error, fixtures + "no_such_model.txt: cannot be opened");
}

// The 1-based line on which `needle` starts.
std::size_t line_of(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

std::string at_line(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

TEST(LearnedModel, ReaderChecksEachDecoderLineAndQuotesLongTextInShort) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    const std::string ensemble = file_text(fixtures + "tiny_ensemble_model.txt");
    // Line numbers are taken from the unchanged texts. They hold for the changed ones because an
    // edit leaves the lines above it in place; a line inserted after the minimum length is at
    // min_length + 1.
    const std::size_t penalty = line_of(good, "decoder helix_penalty");
    const std::size_t min_length = line_of(good, "decoder helix_min_length");
    const std::size_t ensemble_min_length = line_of(ensemble, "decoder helix_min_length");
    const std::string unknown = replaced(good, "decoder helix_penalty 1.5", "decoder helix_width 1.5");
    // Far longer than the 40 characters an error may quote. Since errors are compared whole below,
    // a message that carried the full word would fail.
    const std::string long_word(100000, 'x');
    const std::string quoted = std::string(40, 'x') + "...";
    std::string many_words;
    // 20000 values on one line where one is expected: the error names the key and repeats none of
    // them.
    for (int k = 0; k < 20000; ++k) many_words += " 8";
    const std::size_t numbers = good.find("tensor stem_weight 1288\n") + 24;
    const std::string first_number = good.substr(numbers, good.find_first_of(" \n", numbers) - numbers);
    // Decoder values are checked as they are read, at their own line. -1.7e308 is finite as a
    // double, so it fails on the range and not as a bad number. A minimum of 14 above a maximum of
    // 10 shows only when both lines are known, hence the later line.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"decoder key twice", replaced(good, "decoder helix_min_length 14", "decoder helix_min_length 14\ndecoder helix_penalty 2"),
         at_line(min_length + 1, "decoder helix_penalty given twice, on lines " + std::to_string(penalty) + " and " +
                                     std::to_string(min_length + 1))},
        {"decoder key twice in an ensemble",
         replaced(ensemble, "decoder helix_min_length 14", "decoder helix_min_length 14\ndecoder helix_min_length 16"),
         at_line(ensemble_min_length + 1, "decoder helix_min_length given twice, on lines " +
                                              std::to_string(ensemble_min_length) + " and " +
                                              std::to_string(ensemble_min_length + 1))},
        {"unknown decoder key", unknown, at_line(penalty, "decoder unknown decoder setting: helix_width")},
        // Told at its line, before the file is read on.
        {"unknown decoder key in a file cut short", cut_before(unknown, "tensor "),
         at_line(penalty, "decoder unknown decoder setting: helix_width")},
        {"decoder value not a number", replaced(ensemble, "decoder helix_penalty 1.5", "decoder helix_penalty x"),
         at_line(line_of(ensemble, "decoder helix_penalty"), "decoder helix_penalty: not a finite number: x")},
        {"penalty beyond the bound", replaced(good, "decoder helix_penalty 1.5", "decoder helix_penalty -1.7e308"),
         at_line(penalty, "decoder helix_penalty must lie between -10000 and 10000, not -1.7e+308")},
        {"length beyond the bound", replaced(good, "decoder helix_min_length 14", "decoder helix_min_length 201"),
         at_line(min_length, "decoder helix_min_length must lie between 1 and 200, not 201")},
        // Told at the later of the two lines.
        {"minimum above the maximum",
         replaced(good, "decoder helix_min_length 14", "decoder helix_min_length 14\ndecoder helix_max_length 10"),
         at_line(min_length + 1, "decoder helix_min_length is above helix_max_length")},
        {"long key alone", replaced(good, "channels 8", "channels 8\n" + long_word),
         at_line(line_of(good, "channels 8") + 1, "wrong number of values for " + quoted)},
        {"long unknown key", replaced(good, "channels 8", "channels 8\n" + long_word + " 1"),
         at_line(line_of(good, "channels 8") + 1, "unknown key " + quoted)},
        {"long design", replaced(good, "design dilated_cnn", "design " + long_word),
         at_line(line_of(good, "design"), "unknown design " + quoted)},
        {"long tensor name", replaced(good, "tensor stem_bias 8", "tensor " + long_word + " 8"),
         at_line(line_of(good, "tensor stem_bias"), "tensor stem_bias expected, not " + quoted)},
        {"long word among the numbers", replaced(good, first_number, long_word),
         at_line(line_of(good, "tensor stem_weight") + 1, "not a finite number in tensor stem_weight: " + quoted)},
        {"long decoder value", replaced(good, "decoder helix_penalty 1.5", "decoder helix_penalty " + long_word),
         at_line(penalty, "decoder helix_penalty: not a finite number: " + quoted)},
        {"long decoder key", replaced(good, "decoder helix_penalty 1.5", "decoder " + long_word + " 1.5"),
         at_line(penalty, "decoder unknown decoder setting: " + quoted)},
        {"many words on an architecture line", replaced(good, "channels 8", "channels" + many_words),
         at_line(line_of(good, "channels 8"), "wrong number of values for channels")},
    };
    for (const auto& c : cases) {
        const learned_model_read read = parse_learned_model(c.text);
        // Compared whole, unlike in the test of broken files, because the line number and the
        // shortened quotation are what is being tested.
        EXPECT_EQ(read.error, c.error) << c.what;
        EXPECT_TRUE(read.file.members.empty()) << c.what;
    }
}

TEST(LearnedModel, ReaderKeepsOnlyTheFirstCommentsAndReadsTheModelBehindThem) {
    const std::string good = file_text(fixtures + "tiny_separable_model.txt");
    const learned_model_read plain = parse_learned_model(good);
    ASSERT_EQ(plain.error, "");
    const std::string magic = "quilon-learned-model 1\n";
    // Puts the made-up comments directly after the first line, ahead of the fixture's own, so they
    // use up the allowance first. `bytes` counts the text after the # sign, which is also what the
    // reader keeps, so sizes can be compared directly.
    const auto with_comments = [&](std::size_t lines, std::size_t bytes) {
        std::string comments;
        for (std::size_t k = 0; k < lines; ++k) comments += "#" + std::string(bytes, static_cast<char>('a' + k % 26)) + "\n";
        return replaced(good, magic, magic + comments);
    };
    const struct {
        const char* what;
        std::string text;
        // In the last case six lines of 10240 make 61440, which leaves 4096 of the seventh and a
        // total of 65536; the remaining lines leave no empty entries behind. A line that crosses
        // the bound is cut, not dropped.
        std::vector<std::size_t> kept;  // the sizes of the comments kept
    } cases[] = {
        // The fixture's own comment, the 151st, is dropped too.
        {"more lines than kept", with_comments(150, 3), std::vector<std::size_t>(most_kept_comment_lines, 3)},
        {"one line longer than the bytes kept", with_comments(1, 100000), {most_kept_comment_bytes}},
        {"lines whose bytes pass the bound", with_comments(10, 10240), {10240, 10240, 10240, 10240, 10240, 10240, 4096}},
    };
    for (const auto& c : cases) {
        const learned_model_read read = parse_learned_model(c.text);
        ASSERT_EQ(read.error, "") << c.what;
        std::vector<std::size_t> kept;
        for (const std::string& comment : read.file.comments) kept.push_back(comment.size());
        EXPECT_EQ(kept, c.kept) << c.what;
        ASSERT_EQ(read.file.members.size(), 1u) << c.what;
        // stem_weight is the first tensor and head_bias the last, so equal values at both ends
        // show that dropping comments did not shift the reading of what follows.
        EXPECT_EQ(read.file.members[0].stem_weight, plain.file.members[0].stem_weight) << c.what;
        EXPECT_EQ(read.file.members[0].head_bias, plain.file.members[0].head_bias) << c.what;
        EXPECT_EQ(read.file.decoder_section, plain.file.decoder_section) << c.what;
    }
}

TEST(LearnedEnsemble, ForwardPassIsTheMeanProbabilityOfTheTrainersMembers) {
    const learned_model_file convolutional = fixture_file("tiny_ensemble_model.txt");
    ASSERT_EQ(convolutional.members.size(), 3u);
    const learned_model_file mixed = fixture_file("tiny_mixed_ensemble_model.txt");
    ASSERT_EQ(mixed.members.size(), 2u);
    // The second file mixes designs, so the average is also tested across members that take
    // different paths through the forward pass.
    EXPECT_EQ(mixed.members[1].design, learned_design::conv_bigru);
    const std::vector<forward_case> cases = forward_cases("ensemble_cases.txt");
    ASSERT_EQ(cases.size(), 12u);
    // One working memory for every case, longer and shorter sequences in turn.
    std::vector<float> working;
    std::vector<double> sums;
    for (const forward_case& c : cases) {
        SCOPED_TRACE(c.model + " on " + std::to_string(c.residues.size()) + " residues");
        // Stops on a name not loaded above, which the choice below would otherwise run with the
        // mixed file.
        ASSERT_TRUE(c.model == "tiny_ensemble_model.txt" || c.model == "tiny_mixed_ensemble_model.txt");
        const learned_model_file& file = c.model == "tiny_ensemble_model.txt" ? convolutional : mixed;
        // The buffers still hold the previous case's contents. Stale values or a length left over
        // from a longer sequence would show in the comparison that follows.
        const std::vector<float> got = ensemble_log_probabilities(file.members, c.residues, working, sums);
        expect_trainers_rows(got, c);
    }
}

TEST(LearnedEnsemble, OneMemberGivesItsOwnValuesUnchanged) {
    const learned_model model = fixture_model("tiny_full_model.txt");
    const std::string residues = "MKTLLVLAVLAAALAGPAFAQEVKLWGSSNQK";
    std::vector<float> working;
    std::vector<double> sums;
    // The span views the one model in place. Equality is exact because a single member is passed
    // through without averaging; going to probabilities and back to logarithms could change the
    // last bits.
    EXPECT_EQ(ensemble_log_probabilities(std::span(&model, 1), residues, working, sums),
              residue_log_probabilities(model, residues));
    // The sums belong to the averaging of several members, so an untouched buffer shows that this
    // step was skipped.
    EXPECT_TRUE(sums.empty());
}

// A network of one channel whose outputs are the head's biases, whatever the residues.
learned_model constant_network(float signal_bias) {
    // Channels, stem kernel and blocks stay at the defaults of learned_model, and the arrays below
    // are sized to fit those. With zero weights the head adds nothing to its biases, so a row is
    // the log-softmax of {signal_bias, 0, 0, 0, 0}.
    learned_model m;
    m.alphabet = "A";
    m.stem_weight.assign(m.input_count(), 0.0f);
    m.stem_bias = {0.0f};
    m.head_weight.assign(learned_class_count, 0.0f);
    m.head_bias = {signal_bias, 0.0f, 0.0f, 0.0f, 0.0f};
    return m;
}

TEST(LearnedEnsemble, ProbabilitiesTooSmallForADoubleStayFinite) {
    // exp(-2000) is zero even in double; the mean is still exp(a) * (1 + exp(b - a)) / 2.
    const std::vector<learned_model> members{constant_network(-2000), constant_network(-2010)};
    std::vector<float> working;
    std::vector<double> sums;
    const std::vector<float> got = ensemble_log_probabilities(members, "AAA", working, sums);
    // The four zero biases normalise the row, so a is about -2000 - ln 4 = -2001.386 and b about
    // -2011.386.
    const float a = residue_log_probabilities(members[0], "A")[0];
    const float b = residue_log_probabilities(members[1], "A")[0];
    ASSERT_LT(b, -2000.0f);
    // Taking exp(a) out of the mean leaves exp(b - a) = exp(-10), about 4.5e-5, which a double
    // holds easily. The result is a + ln(1.000045 / 2), about -2002.079. Averaging the plain
    // probabilities would give the logarithm of 0.
    const double expected = a + std::log((1.0 + std::exp(static_cast<double>(b) - a)) / 2.0);
    for (std::size_t r = 0; r < 3; ++r) {
        // Near 2000 neighbouring floats are about 1.2e-4 apart, so the tolerance has to be wider
        // than for the other classes.
        EXPECT_NEAR(got[r * learned_class_count], expected, 1e-3);
        // The first class takes practically nothing, so the other four share the row equally in
        // both members, and the mean of 1/4 and 1/4 is again 1/4.
        for (std::size_t k = 1; k < learned_class_count; ++k)
            EXPECT_NEAR(got[r * learned_class_count + k], -std::log(4.0), 1e-6);
    }
}

TEST(LearnedEnsemble, ReaderKeepsEachMembersArchitectureAndTheFilesDecoderSection) {
    const learned_model_file file = fixture_file("tiny_ensemble_model.txt");
    ASSERT_EQ(file.members.size(), 3u);
    EXPECT_EQ(file.members[0].channels, 8);
    EXPECT_EQ(file.members[1].channels, 6);
    // The members differ in channels, block kind, dilation and decay, so a value carried over from
    // one member to the next would be noticed.
    EXPECT_EQ(file.members[1].blocks[0].kind, learned_block_kind::full);
    EXPECT_EQ(file.members[2].terminus_decay, 15.0f);
    EXPECT_EQ(file.members[2].blocks[1].dilation, 27);
    // 520 + 336 + 150, the members' costs.
    EXPECT_EQ(multiply_adds_per_residue(file.members), 1006);
    // The decoder settings and the comment belong to the file as a whole: there is one set for the
    // three members.
    expect_fixture_decoder_and_comment(file, "tiny random ensemble");
}

TEST(LearnedEnsemble, ReaderRejectsBrokenEnsembles) {
    const std::string good = file_text(fixtures + "tiny_ensemble_model.txt");
    ASSERT_EQ(parse_learned_model(good).error, "");
    const std::string single = file_text(fixtures + "tiny_separable_model.txt");
    // Member 2 cut inside its stem_bias, member 3 following.
    const std::size_t second = good.find("member 2\n");
    // Searches from the start of member 2, since another member could have the same header. The
    // header is 19 characters with its line break, so this is where its six numbers begin.
    const std::size_t bias = good.find("tensor stem_bias 6\n", second) + 19;
    // Leaves one number where six are declared and goes straight on to member 3, so the error must
    // be put down to member 2 although more text follows.
    const std::string cut_member = good.substr(0, bias) + "0.5\n" + good.substr(good.find("member 3\n"));
    // 1 and 17 lie just outside the permitted 2 to 16. Faults inside a network carry the member's
    // number, while faults of the frame around the members speak of the count or the order. The
    // last two cases start from the single network, where lines meant for an ensemble are refused.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"one member", replaced(good, "members 3", "members 1"), "members must lie between 2 and 16"},
        {"too many members", replaced(good, "members 3", "members 17"), "members must lie between 2 and 16"},
        {"members not a number", replaced(good, "members 3", "members three"), "members must lie between 2 and 16"},
        {"members without a count", replaced(good, "members 3", "members"), "members must lie between 2 and 16"},
        {"more members than counted", replaced(good, "members 3", "members 2"),
         "more members than the members line's 2"},
        {"fewer members than counted", replaced(good, "members 3", "members 4"), "the file ends before member 4 of 4"},
        {"a member missing", cut_before(good, "member 3"), "the file ends before member 3 of 3"},
        {"cut before the first member", cut_before(good, "member 1"), "the file ends before member 1"},
        {"members out of order", replaced(good, "member 2\n", "member 3\n"), "member 2 expected"},
        {"a member cut short", cut_member, "member 2: tensor stem_bias holds too few numbers"},
        {"a member without end", replaced(good, "end\nmember 3", "member 3"),
         "member 2: end expected after the last tensor"},
        {"a member without tensors", replaced(good, "tensor stem_weight 1288", "member 2\ntensor stem_weight 1288"),
         "member 1: the member ends before its tensors"},
        {"a decoder line in a member", replaced(good, "member 2\n", "member 2\ndecoder helix_penalty 2\n"),
         "member 2: decoder lines come before member 1"},
        {"architecture before the members", replaced(good, "members 3\n", "members 3\nchannels 8\n"),
         "only decoder lines come before member 1"},
        {"text after the last member", good + "tensor extra 1\n", "text after the last member"},
        {"members line after the architecture", replaced(single, "channels 8", "channels 8\nmembers 2"),
         "the members line comes first"},
        {"member line in a single network", replaced(single, "channels 8", "channels 8\nmember 1"),
         "a member line without a members line"},
    };
    for (const auto& c : cases) {
        const learned_model_read read = parse_learned_model(c.text);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
        // One broken member refuses the whole file: the members read before it are not handed out
        // as a smaller ensemble.
        EXPECT_TRUE(read.file.members.empty()) << c.what;
    }
}

}  // namespace
}  // namespace quilon
