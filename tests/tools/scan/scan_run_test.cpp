// quilon-scan as a whole: thread-count independence, valid GFF3, the same models as the
// program's report, messages and exit statuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "common/model_files.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;
using test::run_scan;
using test::synthetic_proteome;
using test::split_fields;
using test::split_lines;

// The one-thread run of each format is the reference, and the other runs must equal it byte for
// byte, so neither the order of the entries nor their content may depend on how the work was
// shared out.
TEST(ScanRun, OutputIsTheSameForEveryThreadCount) {
    const quilon::test::temp_dir dir;
    const std::string input = (dir.path / "syn.fasta").string();
    quilon::test::write_file(input, test::synthetic_proteome(1500));
    for (const char* format : {"tsv", "gff3", "3line", "jsonl"}) {
        const test::tool_output one = run_scan({"--format", format, "--threads", "1", input});
        ASSERT_EQ(one.status, 0) << one.err;
        // synthetic_proteome(1500) gives 1500 entries, so fewer line ends than that would mean
        // lost entries. Without this floor, two equally empty outputs would pass the comparison
        // below.
        EXPECT_GE(std::count(one.out.begin(), one.out.end(), '\n'), 1500);
        for (const char* threads : {"2", "3", "8", "0"}) {
            const test::tool_output many = run_scan({"--format", format, "--threads", threads, input});
            EXPECT_EQ(many.status, 0);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both outputs on a
            // mismatch.
            EXPECT_TRUE(many.out == one.out) << format << " with " << threads << " threads";
        }
    }
}

TEST(ScanRun, PlotsAreTheSameForEveryThreadCountAndNamedSafely) {
    const quilon::test::temp_dir dir;
    const std::string input = (dir.path / "in.fasta").string();
    // Three entries join those of the fixture: an id that would climb out of the directory if it
    // were used as a path, one that would name a hidden file, and one that repeats an id the
    // fixture already has.
    quilon::test::write_file(input, quilon::test::read_file(test::proteins_fasta()) +
                                        ">../../escape\nMKVLLA\n>.hidden\nMKVLLA\n>sp|P01308|INS_HUMAN again\nMKVLLA\n");
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "4"}) {
        const fs::path plots = dir.path / (std::string("plots") + threads);
        const test::tool_output r = run_scan({"--threads", threads, "--plots", plots.string(), input});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files;
        for (const auto& file : fs::directory_iterator(plots))
            files[file.path().filename().string()] = quilon::test::read_file(file.path());
        // The pass with one thread fills the reference and is then compared with itself; the pass
        // with four threads is the real test. Comparing the maps covers file names and contents at
        // once.
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first) << threads;
    }
    std::set<std::string> names;
    for (const auto& [name, content] : first) names.insert(name);
    // The 10 entries of the fixture and the 3 added ones make 13 plots. If one plot were written
    // over another of the same name, fewer would be left.
    EXPECT_EQ(names.size(), 13u);
    // The characters | and / become _, and a name that starts with a dot gets a _ in front:
    // ../../escape turns into .._.._escape and then into _.._.._escape. The second INS_HUMAN gets
    // -2, so it does not replace the first.
    for (const char* expected : {"sp_P01308_INS_HUMAN.svg", "sp_P01308_INS_HUMAN-2.svg", "_.._.._escape.svg",
                                 "_.hidden.svg", "sp_P08100_OPSD_HUMAN.svg"})
        EXPECT_EQ(names.count(expected), 1u) << expected;
    EXPECT_FALSE(fs::exists(dir.path / "escape.svg"));
}

// ---- GFF3 ------------------------------------------------------------------------------

bool gff3_clean(const std::string& column) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
    // and be taken for a control character.
    for (char c : column)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\t') return false;
    // GFF3 writes a dot in a column that has no value, so an empty column is an error.
    return !column.empty();
}

// Accepts positive numbers without a sign or a leading zero: 24 passes, while 0, 024, -3 and the
// empty string fail. The callers check this before std::stol, which throws on text that holds no
// number.
bool whole_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s[0] != '0';
}

// The checks a GFF3 reader makes on our output, plus that the regions of each sequence
// follow one another without gap or overlap from residue 1 to its end.
void expect_valid_gff3(const std::string& text) {
    const std::set<std::string> types = {"transmembrane_polypeptide_region", "cytoplasmic_polypeptide_region",
                                         "non_cytoplasmic_polypeptide_region"};
    const std::vector<std::string> lines = split_lines(text);
    // A failed ASSERT leaves only this helper; the test that called it goes on with its next
    // statement.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "##gff-version 3");
    // State carried from line to line: the id and length from the latest ##sequence-region, and
    // the residue at which the next region has to start.
    std::string seqid;
    std::set<std::string> regions;  // a seqid has one ##sequence-region
    long region_end = 0;
    long next_start = 1;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        SCOPED_TRACE(line);
        if (line.starts_with("# ")) continue;  // a comment
        if (line.rfind("##sequence-region ", 0) == 0) {
            // Looks back at the previous sequence when a new one begins. An empty seqid means
            // there was none, and next_start still at 1 means it had no region lines, which is
            // allowed. Otherwise its last region must have ended at its last residue: for 24
            // residues next_start is then 25.
            EXPECT_TRUE(seqid.empty() || next_start == 1 || next_start == region_end + 1) << "regions end early";
            // The prefix is 18 characters long, and what follows is the id, the first and the last
            // residue. An id with an unescaped space would split into more than three parts.
            const auto parts = split_fields(line.substr(18), ' ');
            ASSERT_EQ(parts.size(), 3u);
            seqid = parts[0];
            EXPECT_TRUE(regions.insert(seqid).second) << "a second ##sequence-region of " << seqid;
            EXPECT_EQ(parts[1], "1");
            ASSERT_TRUE(whole_number(parts[2]));
            region_end = std::stol(parts[2]);
            next_start = 1;
            continue;
        }
        const auto columns = split_fields(line, '\t');
        ASSERT_EQ(columns.size(), 9u);
        for (const std::string& column : columns) EXPECT_TRUE(gff3_clean(column));
        // Rows belong to the ##sequence-region above them. A row before the first such line fails
        // here, since seqid is still empty.
        EXPECT_EQ(columns[0], seqid);
        EXPECT_EQ(columns[0].find_first_of(" ;=&,"), std::string::npos);
        EXPECT_EQ(columns[1], "quilon");
        EXPECT_EQ(types.count(columns[2]), 1u);
        // Fatal, because the conversions below would throw on a column that is not a number.
        ASSERT_TRUE(whole_number(columns[3]) && whole_number(columns[4]));
        const long start = std::stol(columns[3]);
        const long end = std::stol(columns[4]);
        EXPECT_LE(start, end);
        EXPECT_GE(start, 1);
        EXPECT_LE(end, region_end);
        // Equality rules out gaps and overlaps together: after a region 1 to 5 the next one must
        // start at 6, so 5 would overlap and 7 would leave residue 6 uncovered.
        EXPECT_EQ(start, next_start);
        next_start = end + 1;
        const bool membrane = columns[2] == "transmembrane_polypeptide_region";
        // Membrane regions must carry a score and the others must not, so the two conditions have
        // to agree in both directions.
        EXPECT_EQ(membrane, columns[5] != ".");
        if (membrane) {
            EXPECT_NE(columns[5].find_first_of("0123456789"), std::string::npos);
        }
        // Strand and phase have no meaning for a region of a protein, so both columns hold a dot.
        EXPECT_EQ(columns[6], ".");
        EXPECT_EQ(columns[7], ".");
        if (!membrane) {
            EXPECT_EQ(columns[8], ".");
            continue;
        }
        // Exactly two parts around the equals sign means that an unescaped = inside a value is
        // caught here, and an unescaped ; shows up as a piece without a key.
        for (const std::string& attribute : split_fields(columns[8], ';')) {
            const auto key_value = split_fields(attribute, '=');
            ASSERT_EQ(key_value.size(), 2u) << attribute;
            EXPECT_EQ(key_value[1].find_first_of(",&"), std::string::npos);
        }
        EXPECT_NE(columns[8].find("orientation="), std::string::npos);
        EXPECT_NE(columns[8].find("core_start="), std::string::npos);
    }
}

TEST(ScanRun, Gff3IsWellFormed) {
    const quilon::test::temp_dir dir;
    const std::string input = (dir.path / "in.fasta").string();
    // Real proteins, generated ones and an id full of characters that GFF3 reserves go through the
    // same checks.
    quilon::test::write_file(input, quilon::test::read_file(test::proteins_fasta()) + test::synthetic_proteome(200) +
                                        ">id;with=odd%chars,&more\nMKVLLAVLLAILLFVGAVLLWLRK\n");
    const test::tool_output r = run_scan({"--format", "gff3", input});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_valid_gff3(r.out);
    // Each reserved character is written as % and its hexadecimal code: ; as %3B, = as %3D, the
    // comma as %2C and & as %26. The % itself becomes %25, so that decoding gives back the id of
    // the input. The sequence has 24 residues.
    EXPECT_NE(r.out.find("##sequence-region id%3Bwith%3Dodd%25chars%2C%26more 1 24\n"), std::string::npos);
}

// Repeated ids: the first keeps its id, the others get the first free "-N" (an id "A-2"
// of the input taken by then gets one too), each with a comment line naming both, and the
// first repeat is reported; the other formats keep the ids as they are.
TEST(ScanRun, Gff3MakesRepeatedIdsUniqueAndSaysSo) {
    // Names are given out in input order. The second A takes A-2, so the entry really called A-2
    // finds its name in use and becomes A-2-2. The third A finds A-2 taken and goes on to A-3. The
    // lengths all differ, which lets the expected text show which entry got which name.
    const std::string input = ">A first\nMKVLLAVLLAILLFVGAVLLWLRK\n>A second\nMKVLLAVL\n>A-2\nMKVLLAVLLA\n"
                              ">A third\nMKVLLAVLLAI\n>B\nMKV\n>B\nMKVL\n";
    const test::tool_output r = run_scan({"--format", "gff3"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_valid_gff3(r.out);
    std::string regions;
    for (const std::string& line : split_lines(r.out))
        if (line.rfind("##sequence-region ", 0) == 0) regions += line.substr(18) + "\n";
    EXPECT_EQ(regions, "A 1 24\nA-2 1 8\nA-2-2 1 10\nA-3 1 11\nB 1 3\nB-2 1 4\n");
    std::string notes;
    for (const std::string& line : split_lines(r.out))
        if (line.starts_with("# repeated")) notes += line + "\n";
    EXPECT_EQ(notes,
              "# repeated seqid A, written as A-2\n# repeated seqid A-2, written as A-2-2\n"
              "# repeated seqid A, written as A-3\n# repeated seqid B, written as B-2\n");
    // Entry 2 is the first repeat. The three later ones add nothing to standard error, though each
    // has its comment line in the output.
    EXPECT_EQ(r.err,
              "quilon-scan: warning: id A is repeated (standard input, entry 2); in GFF3 repeated ids become A-2, -3, ... (further "
              "repeats are not reported)\n");
    // Without a file name the entries come from standard input, and the default format is tsv. It
    // renames nothing, so there is nothing to warn about.
    const test::tool_output tsv = run_scan({}, input);
    EXPECT_EQ(tsv.err, "");
    EXPECT_EQ(split_lines(tsv.out).at(2).substr(0, 2), "A\t");
}

// ---- the program's report ----------------------------------------------------------

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t k = 0; k < parts.size(); ++k) joined += (k == 0 ? "" : ",") + parts[k];
    return joined;
}

// The candidates of one block of section 1, written as the scanner's jsonl writes them.
std::string report_candidates(const std::vector<std::string>& lines, const std::string& heading) {
    std::size_t k = 0;
    while (k < lines.size() && lines[k].rfind(heading, 0) != 0) ++k;
    // ASSERT cannot be used in a function that returns a value, so a missing heading is recorded
    // here and the count below falls back to 0, which keeps the loop from reading past the last
    // line.
    EXPECT_LT(k, lines.size()) << heading;
    const int count = k < lines.size() ? std::stoi(lines[k].substr(heading.size())) : 0;
    std::vector<std::string> rows;
    for (int r = 0; r < count; ++r) {
        int from, core_start, to, core_end, score, center;
        // The rows start two lines below the heading. A row such as "5 (7) 25 (23) 1200 15" gives
        // from 5, core_start 7, to 25, core_end 23, score 1200 and center 15. Each %d skips the
        // blanks before its number, so the width of the columns does not matter.
        EXPECT_EQ(std::sscanf(lines[k + 2 + r].c_str(), "%d (%d)%d (%d)%d%d", &from, &core_start, &to, &core_end,
                              &score, &center), 6);
        // The result is searched for as plain text in the scanner's line, so the order of the keys
        // and the lack of spaces must match exactly. The center comes first here although it is
        // last in the report. A score of 500 already counts as significant.
        rows.push_back("{\"center\":" + std::to_string(center) + ",\"from\":" + std::to_string(from) +
                       ",\"core_start\":" + std::to_string(core_start) + ",\"to\":" + std::to_string(to) +
                       ",\"core_end\":" + std::to_string(core_end) + ",\"score\":" + std::to_string(score) +
                       ",\"significant\":" + (score >= 500 ? "true" : "false") + "}");
    }
    return "[" + join(rows) + "]";
}

// One model listing of section 3, from its count line on.
std::string report_model(const std::vector<std::string>& lines, std::size_t& k) {
    // Starting at 0 means that a count line that does not match yields an empty listing and no row
    // is read.
    int count = 0, total = 0;
    EXPECT_EQ(std::sscanf(lines[k].c_str(), "%d strong transmembrane helices, total score : %d", &count, &total), 2);
    std::vector<std::string> rows;
    for (int r = 0; r < count; ++r) {
        int number, from, to, length, score;
        // Room for the three characters that %3s may store and the closing null.
        char orientation[4] = {};
        // The running number at the start of the row is read only to get past it; the JSON has no
        // such key.
        EXPECT_EQ(std::sscanf(lines[k + 2 + r].c_str(), "%d %d %d (%d) %d %3s", &number, &from, &to, &length, &score,
                              orientation), 6);
        rows.push_back("{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) + ",\"length\":" +
                       std::to_string(length) + ",\"score\":" + std::to_string(score) + ",\"orientation\":\"" +
                       orientation + "\"}");
    }
    // Moves the caller's index past the count line, the line after it and the rows, so that the
    // search for the next model starts behind this one.
    k += 2 + count;
    return "{\"helix_count\":" + std::to_string(count) + ",\"total_score\":" + std::to_string(total) +
           ",\"helices\":[" + join(rows) + "]}";
}

// Sections 1 and 3 of a text report as the matching part of a jsonl line.
struct report_json {
    std::string candidates;  // "io_helices":[...],"oi_helices":[...]
    std::string models;      // "models":{...},"verdict":{...},"provenance":{
};

// Declared ahead because report_as_json calls it before its definition.
std::string report_models_as_json(const std::vector<std::string>& lines, const std::string& report);

report_json report_as_json(const std::string& report) {
    const std::vector<std::string> lines = split_lines(report);
    // Both strings are fragments of a line, not complete JSON. The closing comma and the opening
    // of the provenance object tie them to what follows, so an extra key in between would make the
    // search fail.
    return {"\"io_helices\":" + report_candidates(lines, "Inside to outside helices : ") +
                ",\"oi_helices\":" + report_candidates(lines, "Outside to inside helices : ") + ",",
            report_models_as_json(lines, report)};
}

std::string report_models_as_json(const std::vector<std::string>& lines, const std::string& report) {
    std::string json;
    const bool differ = report.find("*** the models differ in the number of TM-helices ! ***") != std::string::npos;
    // Stops at whichever comes first, the heading of the preferred model or a line with
    // exclamation marks. The heading has five dashes and that of the alternative has six, so the
    // alternative cannot be taken for it.
    std::size_t k = 0;
    while (k < lines.size() && lines[k].rfind("-----> ", 0) != 0 && lines[k].rfind("!!! ", 0) != 0) ++k;
    // No model to read: both sides are then expected with zero helices and the verdict with null,
    // while counts_differ still follows the message in the report.
    if (k == lines.size() || lines[k].rfind("!!! ", 0) == 0) {
        return json + "\"models\":{\"inside\":{\"helix_count\":0,\"total_score\":0,\"helices\":[]},"
                      "\"outside\":{\"helix_count\":0,\"total_score\":0,\"helices\":[]}},"
                      "\"verdict\":{\"preferred\":null,\"strength\":null,\"counts_differ\":" +
               std::string(differ ? "true" : "false") + "},\"provenance\":{";
    }
    // The heading is read before the index moves on. Without "N-terminus inside" the preferred
    // model is the outside one, and without STRONGLY the preference is slight.
    const bool inside = lines[k].find("N-terminus inside") != std::string::npos;
    const bool strong = lines[k].find("STRONGLY") != std::string::npos;
    ++k;
    const std::string preferred = report_model(lines, k);
    while (k < lines.size() && lines[k] != "------> alternative model") ++k;
    // Steps from the heading to the count line, where report_model expects to start.
    ++k;
    const std::string alternative = report_model(lines, k);
    // The report lists the models by preference and the JSON by side. If the outside model is
    // preferred, the alternative is the inside one.
    const std::string& inside_model = inside ? preferred : alternative;
    const std::string& outside_model = inside ? alternative : preferred;
    return json + "\"models\":{\"inside\":" + inside_model + ",\"outside\":" + outside_model +
           "},\"verdict\":{\"preferred\":\"" + (inside ? "inside" : "outside") + "\",\"strength\":\"" +
           (strong ? "strong" : "slight") + "\",\"counts_differ\":" + (differ ? "true" : "false") +
           "},\"provenance\":{";
}

TEST(ScanRun, SameCandidatesModelsAndVerdictAsTheReport) {
    const quilon::test::temp_dir dir;
    // The program below is given plain file names, so the matrix has to lie in the directory it
    // runs in, next to x.fasta and r.txt.
    fs::copy_file(test::matrix_fixture(), dir.path / "m.tab");
    const std::vector<std::string> scanned = split_lines(run_scan({"--format", "jsonl", test::proteins_fasta()}).out);
    const std::vector<std::string> fasta = split_lines(quilon::test::read_file(test::proteins_fasta()));
    // Counts the entries run through the program, and is also the index of the matching jsonl
    // line, as the scanner writes one line per entry in input order.
    std::size_t entry = 0;
    for (std::size_t k = 0; k < fasta.size(); ++k) {
        if (fasta[k][0] != '>') continue;
        std::string one = fasta[k] + "\n";
        // Gathers the sequence lines up to the next header or the end of the file, so that the
        // program gets a single entry.
        for (std::size_t s = k + 1; s < fasta.size() && fasta[s][0] != '>'; ++s) one += fasta[s] + "\n";
        quilon::test::write_file(dir.path / "x.fasta", one);
        const quilon::test::run_result run = quilon::test::run_binary(
            {QUILON_BINARY, {"-def", "-in=x.fasta", "-par=m.tab", "-out=r.txt"}, dir.path, "", {}, "quilon"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string report = quilon::test::read_file(dir.path / "r.txt");
        // Must be fatal, since the line is used as an index just below.
        ASSERT_LT(entry, scanned.size());
        const report_json expected = report_as_json(report);
        EXPECT_NE(scanned[entry].find(expected.candidates), std::string::npos)
            << fasta[k] << "\nreport: " << expected.candidates << "\nscan:   " << scanned[entry];
        EXPECT_NE(scanned[entry].find(expected.models), std::string::npos)
            << fasta[k] << "\nreport: " << expected.models << "\nscan:   " << scanned[entry];
        ++entry;
    }
    // Catches extra lines from the scanner, which the loop would not notice.
    EXPECT_EQ(entry, scanned.size());
    // The fixture has 10 entries; the number also shows that the loop did not pass by finding
    // none.
    EXPECT_EQ(entry, 10u);
}

TEST(ScanRun, LengthsReachThePrediction) {
    const std::string input = test::proteins_fasta();
    const test::tool_output standard = run_scan({"--format", "jsonl", input});
    const test::tool_output other = run_scan({"--format", "jsonl", "--min-len", "21", "--max-len", "25", input});
    // Each jsonl line states the lengths used, which shows that the options were taken over.
    EXPECT_NE(other.out.find("\"min_len\":21,\"max_len\":25"), std::string::npos);
    EXPECT_NE(standard.out, other.out);
}

// ---- messages and statuses ---------------------------------------------------------

TEST(ScanRun, InputsFromFilesAndStandardInputInTheOrderGiven) {
    const quilon::test::temp_dir dir;
    const std::string a = (dir.path / "a.fa").string();
    const std::string gz = (dir.path / "b.fa.gz").string();
    quilon::test::write_file(a, ">a\nMKVLLAVLLAILLFVGAVLLWLRK\n");
    gzFile file = gzopen(gz.c_str(), "wb");
    gzputs(file, ">b\nMKVLL\n");
    gzclose(file);
    // Standard input stands between the two files and must keep that place. After -- nothing is an
    // option any more, but a single dash still means standard input. The five lines expected below
    // are two heading lines and one for each entry.
    const test::tool_output r = run_scan({"-f", "tsv", a, "-", gz, "--", "-"}, ">c\nAAAA\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = split_lines(r.out);
    // Standard input named a second time is already at its end and gives nothing more.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 2), "a\t");
    EXPECT_EQ(lines[3].substr(0, 2), "c\t");
    EXPECT_EQ(lines[4].substr(0, 2), "b\t");
}

TEST(ScanRun, EmptyEntriesAreReportedOnStandardErrorAndSkipped) {
    const test::tool_output r = run_scan({"-"}, ">first\nMKV\n>empty one\n\n>third\nAAA\n");
    EXPECT_EQ(r.status, 0);
    // The entry number counts the empty entry itself, and the name in brackets ends at the first
    // space of the header. An entry without residues does not change the exit status.
    EXPECT_EQ(r.err, "quilon-scan: standard input: entry 2 (empty) holds no residues; skipped\n");
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "first\t3\t0\tNA\tNA\tNA\tNA\tnone\tNA");
    EXPECT_EQ(lines[3], "third\t3\t0\tNA\tNA\tNA\tNA\tnone\tNA");
}

TEST(ScanRun, FailuresAndTheirStatuses) {
    const quilon::test::temp_dir dir;
    const std::string good = (dir.path / "good.fa").string();
    quilon::test::write_file(good, ">g\nMKV\n");
    const std::string missing = (dir.path / "missing.fa").string();

    // Every input is opened before anything is written: a missing one leaves no output.
    const test::tool_output unreadable = run_scan({good, missing, good});
    // Status 1 stands for files that cannot be opened, read, used or created, status 2 for a wrong
    // command line.
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "quilon-scan: cannot open " + missing + ": No such file or directory\n");
    EXPECT_EQ(unreadable.out, "");

    const test::tool_output unknown = run_scan({"--bogus", good});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "quilon-scan: unrecognized option '--bogus'\nTry 'quilon-scan --help' for more information.\n");
    EXPECT_EQ(unknown.out, "");

    // A matrix named on the command line that does not exist stops the scan as a wrong
    // command line, before anything is written.
    const std::string none = (dir.path / "none.tab").string();
    const std::string output_file = (dir.path / "never.tsv").string();
    const test::tool_output no_matrix =
        test::run_tool(scan_main, "quilon-scan", {"--method", "matrix", "--matrix", none, "-o", output_file, good});
    EXPECT_EQ(no_matrix.status, 2);
    EXPECT_EQ(no_matrix.err, "quilon-scan: matrix file '" + none + "' not found\n");
    EXPECT_EQ(no_matrix.out, "");
    // The matrix is looked up before the output file is opened, so a wrong name leaves no empty
    // file behind and an existing one would not be cut to nothing.
    EXPECT_FALSE(fs::exists(output_file));

    // A directory cannot be read as a matrix file either; the scan says so and stops.
    const test::tool_output directory_matrix =
        test::run_tool(scan_main, "quilon-scan", {"--method", "matrix", "--matrix", dir.path.string(), good});
    // The path exists, so unlike the missing matrix above this is a failed read, with status 1.
    EXPECT_EQ(directory_matrix.status, 1);
    EXPECT_EQ(directory_matrix.err, "quilon-scan: cannot read the matrix file '" + dir.path.string() +
                                        "': Is a directory\n");
    EXPECT_EQ(directory_matrix.out, "");

    const std::string broken = (dir.path / "broken.tab").string();
    // This file can be read, but its content does not make a matrix. The message is searched for
    // and not compared whole, which leaves room for further details beside it.
    quilon::test::write_file(broken, "[aa_freq] nothing here\n");
    const test::tool_output bad_matrix = test::run_tool(scan_main, "quilon-scan", {"--method", "matrix", "--matrix", broken, good});
    EXPECT_EQ(bad_matrix.status, 1);
    EXPECT_NE(bad_matrix.err.find("quilon-scan: the matrix file '" + broken + "' is not usable\n"), std::string::npos)
        << bad_matrix.err;
    EXPECT_EQ(bad_matrix.out, "");

    const test::tool_output unwritable = run_scan({"--output", (dir.path / "no/such/dir.tsv").string(), good});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot create"), std::string::npos);
}

TEST(ScanRun, HelpVersionAndOutputFile) {
    const test::tool_output help = run_scan({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tests the beginning only, so the rest of the help text can change
    // freely.
    EXPECT_EQ(help.out.rfind("Usage: quilon-scan [OPTION]... [FILE]...\n", 0), 0u);
    const test::tool_output version = run_scan({"--version"});
    EXPECT_EQ(version.out, "quilon-scan (Quilon) " QUILON_VERSION "\n");

    const quilon::test::temp_dir dir;
    const std::string target = (dir.path / "out.3line").string();
    const test::tool_output r = run_scan({"-f", "3line", "-o", target, "-"}, ">x\nMKV\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(quilon::test::read_file(target), ">x | GLOB\nMKV\nIII\n");
}

}  // namespace
}  // namespace quilon::tools
