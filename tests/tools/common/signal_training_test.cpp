// Training the signal-peptide model: which records become which examples, the options,
// and a run on a made-up set: the same file for every number of threads, read back as
// the tools read it, the threshold leaving the asked-for share of globular starts called.
#include <gtest/gtest.h>

#include <random>

#include "prediction/signal_peptide.h"
#include "common/signal_training.h"

namespace quilon::tools {
namespace {

// The kind given first is only a placeholder, replaced by what the labels say. Classification has
// to read r.labels, because the parameter has already been moved from.
topology_record record(std::string residues, std::string labels) {
    topology_record r{"test", std::move(residues), std::move(labels), record_kind::globular};
    r.kind = classify_labels(r.labels);
    return r;
}

TEST(SignalExamples, TakeSignalPeptidesAndKnownStartsOnly) {
    // Only an unbroken run of S from the first residue counts: "1SSS" gives 0 although it holds
    // three, and "SSS" gives 3 even with nothing after it.
    EXPECT_EQ(labelled_signal_length("SSSS2222"), 4);
    EXPECT_EQ(labelled_signal_length("1SSS"), 0);
    EXPECT_EQ(labelled_signal_length("SSS"), 3);
    EXPECT_TRUE(start_resolved("11HHH"));
    // Eleven unknown residues before the first known one are still accepted and twelve are not.
    // "UUUU" is short enough but never reaches a known residue, so it fails as well.
    EXPECT_TRUE(start_resolved(std::string(11, 'U') + "1HHH"));
    EXPECT_FALSE(start_resolved(std::string(12, 'U') + "1HHH"));
    EXPECT_FALSE(start_resolved("UUUU"));

    // Lower case on purpose: the examples must come out in upper case, as checked on the first one
    // below.
    const std::string seq(40, 'a');
    const std::vector<topology_record> records = {
        record(seq, std::string(20, 'S') + std::string(20, '2')),            // signal peptide of 20
        record(seq, std::string(40, '1')),                                  // globular
        record(seq, "111" + std::string(20, 'H') + std::string(17, '2')),   // membrane, known start
        record(seq, std::string(15, 'U') + std::string(20, 'H') + "22222"),  // membrane, start unknown
        record(seq, std::string(10, '1') + std::string(10, 'B') + std::string(20, '2')),  // barrel
        record(seq, "11" + std::string(18, 'S') + std::string(20, '2')),    // S not at the start
        record(seq, std::string(40, 'S')),                                  // no mature part
        record(seq, std::string(35, 'S') + "22222"),                        // longer than allowed
    };
    // With 30 as the longest signal peptide, only the first three of the eight records become
    // examples, in their original order. The record with 15 U fails the known-start rule, and the
    // one with 35 S exceeds the limit. A cleavage of 20 means that 20 residues lie before the cut.
    const std::vector<signal_example> examples = signal_examples(records, 30);
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_EQ(examples[0].group, signal_group::signal);
    EXPECT_EQ(examples[0].cleavage, 20);
    EXPECT_EQ(examples[0].residues, std::string(40, 'A'));
    EXPECT_EQ(examples[1].group, signal_group::globular);
    EXPECT_EQ(examples[2].group, signal_group::membrane);
}

TEST(SignalOptions, ParseAndCheck) {
    signal_train_settings s;
    std::string error;
    EXPECT_TRUE(apply_signal_option("signal-h-longest", "18", s, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(s.h_longest, 18);
    EXPECT_TRUE(apply_signal_option("signal-calibrate", "0.03", s, error));
    EXPECT_DOUBLE_EQ(s.calibrate_share, 0.03);
    // The return value tells whether the name is a signal option, not whether its value was good.
    // A bad value therefore returns true and sets the error, so a caller must look at both; false
    // leaves the option, such as center-length, to someone else.
    EXPECT_TRUE(apply_signal_option("signal-fit-rate", "fast", s, error));
    EXPECT_EQ(error, "bad value in --signal-fit-rate=fast");
    EXPECT_FALSE(apply_signal_option("signal-unknown", "1", s, error));
    EXPECT_FALSE(apply_signal_option("center-length", "19", s, error));
    EXPECT_EQ(check_signal_settings(signal_train_settings{}), "");
    // Each entry breaks one rule on otherwise default settings. As the defaults pass the check
    // just above, a refusal can only come from that one change. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    const struct {
        void (*spoil)(signal_train_settings&);
    } bad[] = {
        {[](signal_train_settings& t) { t.longest_signal = 201; }},
        {[](signal_train_settings& t) { t.h_longest = t.h_shortest - 1; }},
        {[](signal_train_settings& t) { t.n_longest = 80; }},
        {[](signal_train_settings& t) { t.cleavage_first = 2, t.cleavage_last = 1; }},
        {[](signal_train_settings& t) { t.mature_first = 0; }},
        {[](signal_train_settings& t) { t.fit_pull = 1.0; }},
        {[](signal_train_settings& t) { t.calibrate_share = 1.0; }},
        {[](signal_train_settings& t) { t.downstream_count = 0; }},
    };
    for (const auto& b : bad) {
        signal_train_settings t;
        b.spoil(t);
        EXPECT_NE(check_signal_settings(t), "");
    }
}

// Made-up proteins: signal peptides of a positive start, a run of leucines and
// alanines and a small residue before the site, then a polar mature part; globular
// proteins of polar residues with now and then a short hydrophobic stretch.
std::vector<topology_record> made_up_set(std::mt19937& rng) {
    // Repeated letters act as weights: "LLLAVIF" gives L three times in seven. The distribution
    // includes both its bounds, hence size() - 1, which would wrap around for an empty set of
    // letters. The generator is held by reference, so every draw moves it on for the next one.
    const auto pick = [&rng](std::string_view letters, std::size_t n) {
        std::uniform_int_distribution<std::size_t> at(0, letters.size() - 1);
        std::string out;
        for (std::size_t k = 0; k < n; ++k) out += letters[at(rng)];
        return out;
    };
    std::uniform_int_distribution<std::size_t> length(3, 8);
    std::vector<topology_record> records;
    for (int k = 0; k < 100; ++k) {
        // The hydrophobic run is 10 to 15 residues long (7 plus 3 to 8) and the fixed parts add 8,
        // so a signal peptide has 18 to 23 residues. The labels below are built from signal.size()
        // to put the site exactly at its end.
        const std::string signal = "M" + pick("KR", 2) + pick("LLLAVIF", 7 + length(rng)) + pick("GSTQ", 2) + "A" +
                                   pick("ST", 1) + "A";
        const std::string mature = pick("DEKNQSTGPRH", 120);
        records.push_back(record(signal + mature, std::string(signal.size(), 'S') + std::string(mature.size(), '2')));
    }
    for (int k = 0; k < 300; ++k) {
        const std::string residues = "M" + pick("DEKNQSTGPRHA", length(rng)) + pick("LAVDEK", length(rng)) +
                                     pick("DEKNQSTGPRHAYW", 130);
        records.push_back(record(residues, std::string(residues.size(), '1')));
    }
    return records;
}

TEST(SignalTraining, SameFileForEveryThreadCountReadBackAndCalibrated) {
    // A fixed seed repeats the set from run to run, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another library may draw other proteins. The checks on
    // calls below are bounds rather than exact counts.
    std::mt19937 rng(2024);
    const std::vector<topology_record> records = made_up_set(rng);
    signal_train_settings settings;
    settings.fit_iterations = 20;
    // Only the number of threads differs between the two runs. Comparing the written texts means
    // that the way work is divided must not show even in the last printed digit or in the notes.
    const signal_training one = train_signal_model(records, settings, 1);
    const signal_training three = train_signal_model(records, settings, 3);
    const std::string text = signal_peptide_model_text(one.model, one.notes);
    EXPECT_EQ(text, signal_peptide_model_text(three.model, three.notes));
    const signal_model_read read = parse_signal_peptide_model(text);
    ASSERT_EQ(read.error, "");
    // Equality after the round trip requires the text to carry every compared value without loss
    // from rounding.
    EXPECT_EQ(read.model, one.model);
    EXPECT_EQ(read.model.threshold, 0);
    EXPECT_NE(text.find("# examples: 100 with a signal peptide, 300 globular and 0 membrane proteins"),
              std::string::npos);

    int globular_called = 0;
    int detected = 0;
    for (const topology_record& r : records) {
        const signal_peptide_call call = detect_signal_peptide(read.model, upper_cased(r.residues));
        // For globular proteins any call counts against the model. For the others a call counts
        // only if its length equals the labelled one, so a peptide found with a shifted cleavage
        // site is not a detection; && binds tighter than ?:, so both conditions apply.
        if (r.kind == record_kind::globular) globular_called += call.found ? 1 : 0;
        else detected += call.found && call.length() == labelled_signal_length(r.labels) ? 1 : 0;
    }
    EXPECT_LE(globular_called, 12);  // floor(0.04 x 300)
    EXPECT_GE(detected, 90);
}

}  // namespace
}  // namespace quilon::tools
