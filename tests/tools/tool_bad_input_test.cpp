// What bad input gets from the tools: the rows of the README's table for quilon-train,
// quilon-eval, quilon-scan and quilon-plot, each run through the built tool by a shell
// (so that a row can redirect the standard streams), with the exact standard error and
// exit status. No row may change, add or remove a file of its directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/parallel_work.h"
#include "scan/scan_options.h"
#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

// The path is built from the QUILON_FIXTURES macro, so the fixtures are found whatever directory
// the tests are started from.
std::string fixture(const std::string& relative) { return read_file(std::string(QUILON_FIXTURES) + "/" + relative); }

// The records of a three-line text whose labels hold a helix.
std::string membrane_records(const std::string& text) {
    // Kept records are copied byte for byte and in order, so the result is again a three-line
    // text. Empty input gives an empty result, because the loop is never entered.
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        // Each search starts one past the previous newline, so after three rounds `end` is the
        // newline that closes the labels line. For ">a\nMKV\n12\n" it goes 2, 6, 9 and the record
        // is the first 10 bytes. A last record without a closing newline leaves `end` at npos,
        // which stops the search and makes the record run to the end of the text.
        for (int line = 0; line < 3 && end != std::string::npos; ++line) end = text.find('\n', end + 1);
        const std::string record = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        // The search backwards starts at size - 2 to step over the record's own closing newline;
        // starting at the last byte would find that newline and leave the labels empty. In the
        // 10-byte example it starts at byte 8, finds the newline at 6, and the labels are "12\n".
        const std::string labels = record.substr(record.rfind('\n', record.size() - 2) + 1);
        // Only the labels line is searched, because H is also the residue letter of histidine and
        // may stand in a header. Lower-case h does not count here.
        if (labels.find('H') != std::string::npos) kept += record;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return kept;
}

// The prediction files below use this header to name a record of a.3line. Its length matters to
// beyond.txt, whose helix 440..460 has to end past residue 453, and the expected message quotes
// that number.
const std::string first_header = "6cse_C|Q6LX42|AGCS_METMP";  // 453 residues

std::string plot_file() {
    return "# QUILON prediction graphics output for : prot.seq\n"
           "# minimal TM segment length : 17\n"
           "# maximal TM segment length : 35\n"
           "# s,io,oi\n"
           "  M,  -120,  -80\n  K,  -100,  -60\n";
}

// Packs the text in memory in a single deflate call. The same text gives the same bytes each time,
// as zlib's default gzip header carries no file name and a zero time, so tool_rows() can call this
// again to learn at which byte plain_after.fa.gz stops being gzip.
std::string gzip_of(const std::string& text) {
    // compressBound() allows for zlib's own short wrapper; the 32 extra bytes cover the larger
    // gzip header and trailer. The buffer has to hold the whole result, since deflate is called
    // once and never given more room.
    std::string packed(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of a zlib one.
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // zlib declares its input pointer without const by default; deflate only reads through it, so
    // the caller's text stays as it was.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case. Without this cut the trailing zero bytes would end
    // up in the files, and the size used in the expected message would be wrong.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// Each search starts just after the newline found before, and the last newline is kept. For
// "a\nb\nc" and 2 lines, `end` becomes 2, then 4, and the result is "a\nb\n".
std::string first_lines(const std::string& text, std::size_t lines) {
    std::size_t end = 0;
    for (std::size_t k = 0; k < lines && end != std::string::npos; ++k) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// Every row starts in a directory holding these files.
void make_row_files(const fs::path& dir) {
    // The two files get the same records but are separate files, not links. That gives --cv its
    // two inputs without the tools taking one for the other.
    const std::string records = fixture("topology/real_records.3line");
    write_file(dir / "a.3line", records);
    write_file(dir / "b.3line", records);
    // Used by the row that trains signal peptides and expects to find none, so the records kept
    // here must not begin with a signal peptide of at most 70 residues. A change of the fixture
    // can break that.
    write_file(dir / "membrane.3line", membrane_records(records));
    write_file(dir / "empty.3line", "");
    // A complete record as far as its form goes: a header, then residues and labels that are both
    // empty and so equal in length. It gets past the layout checks and fails only for want of a
    // helix.
    write_file(dir / "no_residues.3line", ">nothing\n\n\n");
    // One helix in each orientation, with both flanks labelled, so the check for helices is
    // passed. The only residues outside the membrane are X, which is not one of the 20 letters, so
    // nothing is left to count the background frequencies from.
    write_file(dir / "unknown_flanks.3line",
               ">io\nXLLLLLLLLLLLLLLLLLLLX\n1HHHHHHHHHHHHHHHHHHH2\n>oi\nXLLLLLLLLLLLLLLLLLLLX\n2HHHHHHHHHHHHHHHHHHH1\n");
    // A hard link is a second name for the same file, so neither comparing names nor resolving
    // symbolic links shows that hard.3line is a.3line.
    fs::create_hard_link(dir / "a.3line", dir / "hard.3line");
    // The target is relative and is looked up in the link's own directory, so it works wherever
    // the temporary directory lies.
    fs::create_symlink("a.3line", dir / "link.3line");
    // Serves twice: as a directory given where a file is expected, and as a step in
    // sub/../a.3line, which resolves only while sub exists.
    fs::create_directory(dir / "sub");
    // Every command that uses $M reads this copy by its relative name, and some rows try to write
    // onto it. The fixture itself is never at risk.
    write_file(dir / "matrix.tab", fixture("matrix/fixture.tab"));
    std::string repeats = ">repeats\n";  // 200 hydrophobic stretches between charged loops
    // Each round adds 28 residues, 20 hydrophobic and 8 for the loop, so the protein has 5600. Its
    // 200 stretches are well over the 75 candidate helices of one orientation at which the matrix
    // method stops, and the row expects a warning about that.
    for (int k = 0; k < 200; ++k) repeats += "LLLIVLLAVLLIVLLAVLLIKRDEGSNP";
    write_file(dir / "many_helices.fa", repeats + "\n");
    write_file(dir / "cut.tab", first_lines(fixture("matrix/fixture.tab"), 20));  // inside a section's header
    const std::string model = fixture("learned/tiny_separable_model.txt");
    // The unchanged model also stands in the rows for a matrix file of the wrong kind and for an
    // output that would overwrite the model.
    write_file(dir / "topology_model.txt", model);
    // The fixture's decoder lines are lines 13 and 14, its channels line line 7.
    std::string twice = model;
    write_file(dir / "twice.txt", twice.insert(twice.find("tensor stem_weight"), "decoder helix_penalty 2\n"));
    std::string long_line = model;
    write_file(dir / "long_line.txt", long_line.insert(long_line.find("channels"), std::string(50000, 'x') + "\n"));
    // Two copies of the same sequences: in "-o first.fa second.fa" the first is taken as the
    // output and the second as the input. They must be separate files, or the same-file check
    // would answer before the check for a forgotten value.
    write_file(dir / "first.fa", fixture("scan/proteins.fasta"));
    write_file(dir / "second.fa", fixture("scan/proteins.fasta"));
    write_file(dir / "run.plot", plot_file());
    write_file(dir / "reversed.txt", first_header + "\t5\t25\ti-o\n" + first_header + "\t40\t30\to-i\n");
    write_file(dir / "negative.txt", first_header + "\t-4\t15\ti-o\n");
    write_file(dir / "beyond.txt", first_header + "\t440\t460\ti-o\n");
    write_file(dir / "unparsed.txt", first_header + "\tfive\t25\ti-o\n");
    // Both helices are sound by themselves. The fault is in the pair, 10..20 lying inside 5..25,
    // and the message names both lines.
    write_file(dir / "nested.txt", first_header + "\t5\t25\ti-o\n" + first_header + "\t10\t20\to-i\n");
    write_file(dir / "stray.txt", first_header + "\t5\t25\ti-o\nnope\t4\t20\ti-o\n\xef\xbb\xbf" + first_header +
                                      "\t30\t50\to-i\nnope\t30\t50\to-i\n");
    // Holds no prediction at all, only empty lines, a blank, a tab and a carriage return. The row
    // expects this to pass in silence with status 0.
    write_file(dir / "blank.txt", "\n\n \t\r\n");
    write_file(dir / "bad_label.3line", ">ok\nMKV\n12U\n>z\nMKVLL\n11ZZ2\n");
    write_file(dir / "no_header.3line", "MKV\n123\n");
    write_file(dir / "cut_short.3line", ">x\nMKV\n");
    write_file(dir / "unequal.3line", ">x\nMKV\n12\n");
    write_file(dir / "text.txt", "hello\nworld\n");
    // Entry 2 has a header and an empty line but no residues. The sound entries around it show
    // that skipping one entry neither ends the run nor changes its status from 0.
    write_file(dir / "holes.fa", ">a\nMKV\n>empty\n\n>b\nMKL\n");
    write_file(dir / "not.plot", "hello\n");
    std::string broken = plot_file();
    write_file(dir / "broken.plot", broken.replace(broken.rfind("-100"), 4, "x"));
    std::string lengths = plot_file();
    // Replaces the minimal length, the first number of the header lines, with -5. The file still
    // parses and the scores can be drawn; only the helices cannot be predicted, so the row expects
    // a message and status 0.
    write_file(dir / "lengths.plot", lengths.replace(lengths.find(": 17"), 4, ": -5"));
    const std::string proteins = fixture("scan/proteins.fasta");
    const std::string packed = gzip_of(proteins);
    // Half of the packed bytes keep the gzip header but lose the end of the data, so the file is
    // recognised as gzip and then runs out.
    write_file(dir / "cut.fa.gz", packed.substr(0, packed.size() / 2));
    write_file(dir / "x.bz2", std::string("BZh91AY&SY\x01\x02", 12));
    // The length is given because the bytes include zeros, at which a plain C string would end.
    // The literal is split after \xfd because a hex escape takes in every hex digit that follows,
    // and the 7 would become part of it.
    write_file(dir / "x.xz", std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46", 12));
    write_file(dir / "x.zst", std::string("\x28\xb5\x2f\xfd\x24\x00", 6));
    write_file(dir / "embl_inside.fa", ">a\nMKV\nID   X; SV 1\nSQ   x\n  MKV\n//\n");
    write_file(dir / "fasta_inside.embl", "ID   A\nSQ   x\n  MM\n//\n>b\nMKV\n");
    write_file(dir / "gzip_after.fa", ">a\nMKV\n" + gzip_of(">b\nMKV\n"));
    // Whole gzip data followed by plain text. The offset expected in the message is the packed
    // size, which tool_rows() computes because it depends on the zlib in use.
    write_file(dir / "plain_after.fa.gz", packed + ">b\nMKV\n");
    write_file(dir / "empty.fa", "");
    // Two ids that differ beyond the 65535 bytes an id keeps, and one of exactly that length.
    const std::string long_id(70000, 'x');
    // Cut to 65535 bytes, the first two ids become equal to each other and to the third, which is
    // not cut. The row reads this file twice with another in between and expects one message per
    // reading, not one per long id.
    write_file(dir / "long_ids.fa", ">" + long_id + "a one\nMKVLLAVLLAV\n>" + long_id + "b two\nMKVLLAVLLAV\n>" +
                                        long_id.substr(0, 65535) + " three\nMKVLLAVLLAV\n");
    // One entry is written with T and some N, the other with U, so both spellings have to count as
    // nucleotides for the message to say 2 of 2.
    write_file(dir / "dna.fa", ">chr1 a piece of DNA\nACGTACGTTAGCTAGCTAGCATCGATCGATCGATCGNNNACGT\n"
                               ">rna\nACGUACGUACGUAAGGCUUAGCCAUGGCAUGCAUCCCCCC\n");
}

// Names, kinds and contents of everything in the directory.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // A map keeps the names sorted, so two snapshots compare equal whatever order the directory is
    // listed in. Only names, kinds, link targets and contents are held: a file rewritten with the
    // same bytes looks unchanged.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // Links are tested first because is_directory() and read_file() would follow them.
        // Recording the target also shows when a link has been replaced by a regular file with the
        // same contents.
        if (entry.is_symlink()) files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) files[name] = "(folder)";
        else files[name] = read_file(entry.path());
    }
    return files;
}

// One run of one tool. The name becomes part of the Google Test name, so it must be unique among
// the rows and made of letters, digits and underscores only.
struct tool_row {
    const char* name;
    std::string command;  // for sh; $TRAIN, $EVAL, $SCAN and $PLOT name the tools, $M the matrix option
    std::string err;      // all of standard error
    int status;
};

// `output` and `input` come with their kind, as in "--out file a.3line", and with the name as
// spelled on the command line: the row for sub/../a.3line expects that spelling back, not the
// resolved path.
std::string same_file(const std::string& tool, const std::string& output, const std::string& input) {
    return tool + ": " + output + " is the same file as " + input + "; nothing was written\n";
}

// The expected statuses follow a pattern: 2 for a refused command line, including a named matrix
// that is missing or an output that is also an input; 1 for input that cannot be used or output
// that cannot be written; 0 where the run goes on after a message. Google Test calls this while
// registering the tests, so the core count and the gzip size are those of the machine running
// them.
std::vector<tool_row> tool_rows() {
    // Shared by the rows whose training files lead to the same complaint. The --cv row has its own
    // text, which names the file held out and does not end in "nothing was written".
    const std::string no_helix =
        "quilon-train: the training files hold no membrane helix with both flanks labelled inside (1) or outside "
        "(2); nothing was written\n";
    // Rows that send standard output to an input use >> because the shell opens the file before
    // the tool starts, and a single > would empty it. In a pipeline the status is that of the last
    // command, the tool; head's own complaints are dropped so that they cannot mix with the tool's
    // standard error. The row for 1024 threads expects a message only where the limit is lower: at
    // 4 per core, 8 cores give 32, while 256 cores or more give none.
    return {
        // quilon-train
        {"train_out_onto_its_input", "$TRAIN --out=a.3line a.3line",
         same_file("quilon-train", "--out file a.3line", "topology file a.3line"), 2},
        {"train_out_onto_a_hard_link_of_its_input", "$TRAIN --out=hard.3line a.3line",
         same_file("quilon-train", "--out file hard.3line", "topology file a.3line"), 2},
        {"train_out_onto_a_symbolic_link_of_its_input", "$TRAIN --out=link.3line a.3line",
         same_file("quilon-train", "--out file link.3line", "topology file a.3line"), 2},
        {"train_out_onto_another_spelling_of_its_input", "$TRAIN --out=sub/../a.3line a.3line",
         same_file("quilon-train", "--out file sub/../a.3line", "topology file a.3line"), 2},
        {"train_standard_output_appended_to_its_input", "$TRAIN a.3line >>a.3line",
         same_file("quilon-train", "standard output", "topology file a.3line"), 2},
        {"train_on_an_empty_file", "$TRAIN empty.3line", no_helix, 1},
        {"train_on_a_record_without_residues", "$TRAIN no_residues.3line", no_helix, 1},
        {"train_on_helices_whose_flanks_are_unknown_letters", "$TRAIN unknown_flanks.3line",
         "quilon-train: the training files hold no residue of the 20 letters outside the membrane to count the "
         "background frequencies from; nothing was written\n",
         1},
        {"train_signal_peptides_without_any", "$TRAIN --signal-peptides membrane.3line",
         "quilon-train: the training files hold no protein whose labels begin with a signal peptide (S) of at most "
         "70 residues; nothing was written\n",
         1},

        {"train_missing_topology_file", "$TRAIN missing.3line", "quilon-train: missing.3line: cannot be opened\n", 1},
        {"train_record_without_header", "$TRAIN no_header.3line", "quilon-train: no_header.3line:1: header line expected\n",
         1},
        {"train_record_cut_short", "$TRAIN cut_short.3line", "quilon-train: cut_short.3line:1: record cut short\n", 1},
        {"train_on_a_device_without_end", "$TRAIN /dev/zero", "quilon-train: /dev/zero:1: line longer than 16 MiB\n", 1},
        {"train_on_a_directory", "$TRAIN a.3line sub", "quilon-train: sub: is a directory\n", 1},
        {"train_labels_and_residues_of_unequal_length", "$TRAIN unequal.3line",
         "quilon-train: unequal.3line:3: labels and residues differ in length\n", 1},
        {"train_unknown_option", "$TRAIN --bogus a.3line",
         "quilon-train: unrecognized option '--bogus'\nTry 'quilon-train --help' for more information.\n", 2},
        {"train_label_letter_of_no_meaning", "$TRAIN bad_label.3line",
         "quilon-train: bad_label.3line:6: label 'Z' is not one of H h B b S 1 2 U\n", 1},
        {"train_threads_beyond_1024", "$TRAIN --threads=99999999 a.3line",
         "quilon-train: bad value in --threads=99999999 (a whole number from 0 to 1024)\n"
         "Try 'quilon-train --help' for more information.\n",
         2},
        {"train_matrix_option_not_finite", "$TRAIN --pseudo-count=1e999 a.3line",
         "quilon-train: bad value in --pseudo-count=1e999\nTry 'quilon-train --help' for more information.\n", 2},
        {"train_matrix_option_beyond_a_million", "$TRAIN --fit-rate=1e308 a.3line",
         "quilon-train: bad value in --fit-rate=1e308 (a number from -1000000 to 1000000)\n"
         "Try 'quilon-train --help' for more information.\n",
         2},
        {"train_matrices_driven_beyond_finite_numbers", "$TRAIN --fit-iterations=10 --fit-rate=1e4 --out=out.tab a.3line",
         "quilon-train: the trained io_center section holds values that are not finite numbers (the options drive "
         "the training too far); nothing was written\n",
         1},

        // quilon-eval
        {"eval_missing_matrix_file", "$EVAL --matrix=missing.tab a.3line",
         "quilon-eval: matrix file 'missing.tab' not found\n", 2},
        {"eval_malformed_record", "$EVAL --matrix=matrix.tab unequal.3line",
         "quilon-eval: unequal.3line:3: labels and residues differ in length\n", 1},
        {"eval_cv_with_one_file", "$EVAL --cv a.3line",
         "quilon-eval: --cv needs at least two files\nTry 'quilon-eval --help' for more information.\n", 2},
        {"eval_tsv_onto_its_input", "$EVAL --matrix=matrix.tab --tsv=a.3line a.3line >/dev/null",
         same_file("quilon-eval", "--tsv file a.3line", "topology file a.3line"), 2},
        {"eval_records_onto_the_matrix", "$EVAL --matrix=matrix.tab --records=matrix.tab a.3line >/dev/null",
         same_file("quilon-eval", "--records file matrix.tab", "--matrix file matrix.tab"), 2},
        {"eval_tsv_and_records_onto_one_new_file",
         "$EVAL --matrix=matrix.tab --tsv=x.tsv --records=./x.tsv a.3line >/dev/null",
         same_file("quilon-eval", "--records file ./x.tsv", "--tsv file x.tsv"), 2},
        {"eval_cv_tsv_onto_a_hard_link_of_an_input", "$EVAL --cv --tsv=hard.3line a.3line b.3line >/dev/null",
         same_file("quilon-eval", "--tsv file hard.3line", "topology file a.3line"), 2},
        {"eval_standard_output_on_a_full_disk", "$EVAL --matrix=matrix.tab a.3line >/dev/full",
         "quilon-eval: cannot write standard output: No space left on device\n", 1},
        {"eval_standard_output_closed", "$EVAL --matrix=matrix.tab a.3line >&-",
         "quilon-eval: cannot write standard output: Bad file descriptor\n", 1},
        {"eval_cv_standard_output_on_a_full_disk", "$EVAL --cv --fit-iterations=2 a.3line b.3line >/dev/full",
         "quilon-eval: cannot write standard output: No space left on device\n", 1},
        {"eval_on_a_device_without_end", "$EVAL --matrix=matrix.tab /dev/zero",
         "quilon-eval: /dev/zero:1: line longer than 16 MiB\n", 1},
        {"eval_predictions_from_a_device_without_end", "$EVAL --predictions=/dev/zero a.3line",
         "quilon-eval: /dev/zero:1: line longer than 16 MiB\n", 1},
        {"eval_on_a_directory", "$EVAL --matrix=matrix.tab sub", "quilon-eval: sub: is a directory\n", 1},
        {"eval_predictions_from_a_directory", "$EVAL --predictions=sub a.3line", "quilon-eval: sub: is a directory\n", 1},
        {"eval_predictions_reversed", "$EVAL --predictions=reversed.txt a.3line",
         "quilon-eval: reversed.txt:2: helix 40..30 is reversed (last before first)\n", 1},
        {"eval_predictions_negative", "$EVAL --predictions=negative.txt a.3line",
         "quilon-eval: negative.txt:1: helix -4..15: residues are numbered from 1\n", 1},
        {"eval_predictions_beyond_the_sequence", "$EVAL --predictions=beyond.txt a.3line",
         "quilon-eval: beyond.txt:1: helix 440..460 reaches beyond the 453 residues of " + first_header + "\n", 1},
        {"eval_predictions_not_a_number", "$EVAL --predictions=unparsed.txt a.3line",
         "quilon-eval: unparsed.txt:1: expected a header, the first and the last residue, tab-separated\n", 1},
        {"eval_signal_model_named_but_missing",
         "$EVAL --matrix=matrix.tab --signal-peptides --signal-model=nosuch.tab a.3line",
         "quilon-eval: signal-peptide file 'nosuch.tab' not found\n", 2},
        {"eval_predictions_helix_within_another", "$EVAL --predictions=nested.txt a.3line",
         "quilon-eval: nested.txt:2: helix 10..20 lies within helix 5..25 of line 1 (" + first_header + ")\n", 1},
        {"eval_predictions_headers_of_no_record", "$EVAL --predictions=stray.txt a.3line >/dev/null",
         "quilon-eval: warning: stray.txt: 2 headers name no record of the topology files (the first: 'nope', "
         "line 2)\n",
         0},
        {"eval_predictions_of_blank_lines", "$EVAL --predictions=blank.txt a.3line >/dev/null", "", 0},
        {"eval_label_letter_of_no_meaning", "$EVAL --matrix=matrix.tab bad_label.3line",
         "quilon-eval: bad_label.3line:6: label 'Z' is not one of H h B b S 1 2 U\n", 1},
        {"eval_matrix_that_is_another_file", "$EVAL --matrix=topology_model.txt a.3line",
         "error in aa_freq\nerror in io_center\nerror in oi_center\nerror in io_nt\nerror in oi_nt\nerror in io_ct\n"
         "error in oi_ct\nquilon-eval: the matrix file 'topology_model.txt' is not usable\n",
         1},
        {"eval_threads_beyond_1024", "$EVAL --matrix=matrix.tab -t 1025 a.3line",
         "quilon-eval: bad value in --threads=1025 (a whole number from 0 to 1024)\n"
         "Try 'quilon-eval --help' for more information.\n",
         2},
        {"eval_cv_fit_option_not_finite", "$EVAL --cv --fit-globular=nan a.3line b.3line",
         "quilon-eval: bad value in --fit-globular=nan\nTry 'quilon-eval --help' for more information.\n", 2},
        {"eval_cv_curve_share_not_finite", "$EVAL --cv --curve=0.1,nan a.3line b.3line",
         "quilon-eval: bad value in --curve=0.1,nan\nTry 'quilon-eval --help' for more information.\n", 2},
        {"eval_cv_matrices_driven_beyond_finite_numbers", "$EVAL --cv --fit-iterations=10 --fit-rate=1e4 a.3line b.3line",
         "quilon-eval: holding out a.3line: the trained io_center section holds values that are not finite numbers "
         "(the options drive the training too far)\n",
         1},
        {"eval_cv_fold_without_helices", "$EVAL --cv --fit-iterations=2 a.3line empty.3line >/dev/null",
         "quilon-eval: holding out a.3line: the training files hold no membrane helix with both flanks labelled "
         "inside (1) or outside (2)\n",
         1},

        // quilon-scan
        {"scan_output_onto_its_input", "$SCAN $M -o first.fa first.fa",
         same_file("quilon-scan", "output file first.fa", "input file first.fa"), 2},
        {"scan_output_onto_a_hard_link_of_its_input", "$SCAN $M -o hard.3line a.3line",
         same_file("quilon-scan", "output file hard.3line", "input file a.3line"), 2},
        {"scan_output_value_forgotten", "$SCAN $M -o first.fa second.fa",
         "quilon-scan: output file first.fa holds sequences (was the value of -o forgotten?); nothing was written\n",
         2},
        {"scan_output_value_forgotten_reading_standard_input", "$SCAN $M -o first.fa <second.fa",
         "quilon-scan: output file first.fa holds sequences (was the value of -o forgotten?); nothing was written\n",
         2},
        {"scan_standard_output_appended_to_its_input", "$SCAN $M first.fa >>first.fa",
         same_file("quilon-scan", "standard output", "input file first.fa"), 2},
        {"scan_output_onto_the_matrix", "$SCAN $M -o matrix.tab first.fa",
         same_file("quilon-scan", "output file matrix.tab", "matrix file matrix.tab"), 2},
        {"scan_output_onto_the_learned_model", "$SCAN $M -o topology_model.txt first.fa",
         same_file("quilon-scan", "output file topology_model.txt", "model file topology_model.txt"), 2},

        {"scan_missing_input_file", "$SCAN $M missing.fa", "quilon-scan: cannot open missing.fa: No such file or directory\n",
         1},
        {"scan_input_of_no_known_layout", "$SCAN $M text.txt",
         "quilon-scan: text.txt: not a FASTA, EMBL/UniProt or GenBank file\n", 1},
        {"scan_entry_without_residues", "$SCAN $M holes.fa >/dev/null",
         "quilon-scan: holes.fa: entry 2 (empty) holds no residues; skipped\n", 0},
        {"scan_output_on_a_full_disk", "$SCAN $M -o /dev/full first.fa",
         "quilon-scan: write error: No space left on device\n", 1},
        {"scan_plot_folder_that_is_a_file", "$SCAN $M --plots first.fa/plots first.fa >/dev/null",
         "quilon-scan: cannot use plot directory first.fa/plots: Not a directory\n", 1},
        {"scan_unknown_option", "$SCAN $M --bogus first.fa",
         "quilon-scan: unrecognized option '--bogus'\nTry 'quilon-scan --help' for more information.\n", 2},
        {"scan_input_missing_among_others", "$SCAN $M -o out.tsv first.fa missing.fa second.fa",
         "quilon-scan: cannot open missing.fa: No such file or directory\n", 1},
        {"scan_bzip2_input", "$SCAN $M x.bz2", "quilon-scan: x.bz2: bzip2-compressed input is not supported; decompress it first\n", 1},
        {"scan_xz_input", "$SCAN $M x.xz", "quilon-scan: x.xz: xz-compressed input is not supported; decompress it first\n", 1},
        {"scan_zstd_input", "$SCAN $M x.zst", "quilon-scan: x.zst: zstd-compressed input is not supported; decompress it first\n", 1},
        {"scan_truncated_gzip", "$SCAN $M cut.fa.gz >/dev/null",
         "quilon-scan: cut.fa.gz: the gzip-compressed data is cut short (the file is truncated)\n", 1},
        {"scan_embl_entry_inside_fasta", "$SCAN $M embl_inside.fa first.fa >/dev/null",
         "quilon-scan: embl_inside.fa, line 3: an EMBL/UniProt entry inside a FASTA file; the rest is not read\n", 1},
        {"scan_fasta_entry_inside_embl", "$SCAN $M fasta_inside.embl >/dev/null",
         "quilon-scan: fasta_inside.embl, line 5: a FASTA entry inside an EMBL/UniProt file; the rest is not read\n", 1},
        {"scan_gzip_appended_to_plain_text", "$SCAN $M gzip_after.fa >/dev/null",
         "quilon-scan: gzip_after.fa, line 3 (byte 7): gzip-compressed data inside the input; the rest is not read\n", 1},
        {"scan_plain_text_after_gzip", "$SCAN $M plain_after.fa.gz >/dev/null",
         "quilon-scan: plain_after.fa.gz: byte " + std::to_string(gzip_of(fixture("scan/proteins.fasta")).size()) +
             ": data that is not gzip-compressed follows the gzip-compressed data; the rest is not read\n",
         1},
        {"scan_entry_beyond_the_residue_limit",
         "{ echo '>huge'; head -c 1000001 /dev/zero | tr '\\0' A; echo; } | $SCAN $M >/dev/null",
         "quilon-scan: standard input: entry 1 (huge) has 1000001 residues, more than 1000000; skipped\n"
         "quilon-scan: warning: standard input holds no entry to predict\n",
         0},
        {"scan_threads_far_beyond_the_cores", "$SCAN $M --threads 1024 first.fa >/dev/null",
         quilon::tools::most_threads_per_core * quilon::tools::available_cores() < 1024
             ? "quilon-scan: --threads 1024 is more than 4 per core (" + std::to_string(quilon::tools::available_cores()) +
                   " cores); using " + std::to_string(quilon::tools::most_threads_per_core * quilon::tools::available_cores()) +
                   "\n"
             : std::string(),
         0},

        // quilon-plot
        {"plot_missing_plot_file", "$PLOT $M missing.plot",
         "quilon-plot: missing.plot: cannot be opened: No such file or directory\n", 1},
        {"plot_file_of_another_kind", "$PLOT $M not.plot",
         "quilon-plot: not.plot: line 1: not a quilon plot file (expected \"# QUILON prediction graphics output "
         "for :\")\n",
         1},
        {"plot_file_with_a_broken_line", "$PLOT $M broken.plot",
         "quilon-plot: broken.plot: line 6: expected a residue and two scores separated by commas\n", 1},
        {"plot_file_beyond_16_mib", "head -c 17000000 /dev/zero 2>/dev/null | $PLOT $M",
         "quilon-plot: -: more than 16 MiB: not a plot file of the program, which writes at most 5,999 residues\n", 1},
        {"plot_file_with_unusable_lengths", "$PLOT $M lengths.plot >/dev/null",
         "quilon-plot: helix lengths -5 and 35 cannot be predicted with; the plot shows no helices\n", 0},
        {"plot_file_from_another_matrix", "$PLOT $M run.plot >/dev/null",
         "quilon-plot: the scores of the plot file do not come from matrix.tab; the plot shows no helices\n", 0},
        {"plot_output_on_a_full_disk", "$PLOT $M -o /dev/full lengths.plot",
         "quilon-plot: helix lengths -5 and 35 cannot be predicted with; the plot shows no helices\n"
         "quilon-plot: write error: No space left on device\n",
         1},
        {"scan_matrix_named_but_missing", "$SCAN --matrix=nosuch.tab -o out.tsv first.fa",
         "quilon-scan: matrix file 'nosuch.tab' not found\n", 2},
        {"scan_signal_model_named_but_missing", "$SCAN $M --signal-model=nosuch.tab -o out.tsv first.fa",
         "quilon-scan: signal-peptide file 'nosuch.tab' not found\n", 2},
        {"scan_matrix_method_beyond_its_candidate_helices", "$SCAN $M --method matrix many_helices.fa >/dev/null",
         "quilon-scan: warning: many_helices.fa: 1 of 1 entry reaches 75 candidate helices of one orientation, the most "
         "the matrix method looks for; helices beyond the last are not found\n",
         0},
        // Cut inside a section's header: the core would end the run with its own fatal line.
        {"scan_matrix_cut_inside_a_section", "$SCAN --method matrix --matrix=cut.tab -o out.tsv first.fa",
         "quilon-scan: the matrix file 'cut.tab' is not usable: it ends inside a section\n", 1},
        {"eval_matrix_cut_inside_a_section", "$EVAL --matrix=cut.tab a.3line",
         "quilon-eval: the matrix file 'cut.tab' is not usable: it ends inside a section\n", 1},
        {"scan_learned_model_without_end", "$SCAN --model /dev/zero -o out.tsv first.fa",
         "quilon-scan: /dev/zero: more than 256 MiB: not a model file\n", 1},
        {"scan_learned_model_with_a_decoder_key_twice", "$SCAN --model twice.txt -o out.tsv first.fa",
         "quilon-scan: twice.txt: line 15: decoder helix_penalty given twice, on lines 13 and 15\n", 1},
        {"scan_learned_model_with_a_long_line", "$SCAN --model long_line.txt -o out.tsv first.fa",
         "quilon-scan: long_line.txt: line 7: wrong number of values for " + std::string(40, 'x') + "...\n", 1},
        {"scan_signal_model_without_end", "$SCAN $M --method matrix --signal-peptides --signal-model /dev/zero -o out.tsv first.fa",
         "quilon-scan: the signal-peptide file '/dev/zero' is not usable: more than 16 MiB: not a signal-peptide file\n", 1},
        {"scan_min_len_above_max_len", "$SCAN $M --min-len 30 --max-len 20 -o out.tsv first.fa",
         "quilon-scan: --min-len 30 is longer than --max-len 20\nTry 'quilon-scan --help' for more information.\n", 2},
        {"scan_nucleotide_file", "$SCAN $M dna.fa >/dev/null",
         "quilon-scan: warning: dna.fa: 2 of 2 entries look like DNA or RNA (90 % or more A, C, G, T, U and N), "
         "not protein; predicted as protein\n",
         0},
        {"scan_empty_file", "$SCAN $M empty.fa >/dev/null", "quilon-scan: warning: empty.fa holds no entry to predict\n",
         0},
        {"scan_ids_beyond_the_id_limit", "$SCAN $M long_ids.fa first.fa long_ids.fa >/dev/null",
         "quilon-scan: long_ids.fa: an id longer than 65535 bytes was cut\n"
         "quilon-scan: long_ids.fa: an id longer than 65535 bytes was cut\n",
         0},

        // quilon-plot
        {"plot_matrix_named_but_missing", "$PLOT --matrix=nosuch.tab run.plot",
         "quilon-plot: matrix file 'nosuch.tab' not found\n", 2},
        {"plot_output_onto_its_input", "$PLOT $M -o run.plot run.plot",
         same_file("quilon-plot", "output file run.plot", "plot file run.plot"), 2},
        {"plot_standard_output_appended_to_its_input", "$PLOT $M <run.plot >>run.plot",
         same_file("quilon-plot", "standard output", "standard input"), 2},
    };
}

// Google Test finds this through the namespace of tool_row, so it has to stay beside the type.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const tool_row& row, std::ostream* os) { *os << row.name; }

class ToolBadInput : public ::testing::TestWithParam<tool_row> {};

// Each row gets its own fresh directory, so rows can run in any order or side by side. The
// snapshot has to be taken after the files are made and before the shell starts.
TEST_P(ToolBadInput, GetsWhatTheTableSaysAndWritesNothing) {
    const tool_row& row = GetParam();
    temp_dir dir;
    // The files and the tool's temporary folder are kept apart because they are checked
    // differently: the first must be unchanged, the second empty.
    const fs::path work = dir.path / "work";
    const fs::path scratch = dir.path / "tmp";  // $TMPDIR: what --cv keeps there must be gone at the end
    fs::create_directory(work);
    fs::create_directory(scratch);
    make_row_files(work);
    const auto before = snapshot(work);
    // The command is passed to the shell as one argument, and the tools reach it as environment
    // variables that it expands itself. File names in the rows and in $M are relative, so the run
    // has to take place in `work`.
    const run_result r = run_binary({"/bin/sh",
                                     {"-c", row.command},
                                     work,
                                     "",
                                     {"TRAIN=" QUILON_TRAIN_BINARY, "EVAL=" QUILON_EVAL_BINARY,
                                      "SCAN=" QUILON_SCAN_BINARY, "PLOT=" QUILON_PLOT_BINARY, "M=--matrix=matrix.tab",
                                      "TMPDIR=" + scratch.string()},
                                     "",
                                     false});
    // The whole of standard error is compared, so an extra warning fails the row just as a missing
    // one does.
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.status);
    // Compared inside EXPECT_TRUE so that a failure prints one sentence, not the contents of all
    // the files, some of them binary or very long.
    EXPECT_TRUE(snapshot(work) == before) << "the files of the directory changed";
    EXPECT_TRUE(fs::is_empty(scratch)) << "a temporary file was left behind";
}

// The name generator uses the row's name, so a single row can be picked with a test filter, and a
// failure names the row instead of its index.
INSTANTIATE_TEST_SUITE_P(Rows, ToolBadInput, ::testing::ValuesIn(tool_rows()),
                         [](const ::testing::TestParamInfo<tool_row>& info) { return std::string(info.param.name); });

// quilon-eval --cv ended from outside while it works in its temporary folder: the folder
// must go with it, and the process must end by the signal it was sent.
class EvalCvEndedBy : public ::testing::TestWithParam<int> {};

// Polls every 5 milliseconds. Existence is tested before the time, so a path that is already there
// gives true even with a limit of zero. The steady clock keeps the wait independent of changes to
// the system time.
bool appears(const fs::path& path, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_P(EvalCvEndedBy, RemovesItsTemporaryFolder) {
    temp_dir dir;
    const std::string records = fixture("topology/real_records.3line");
    std::string many;
    // The 4000 copies make the prediction of fold 0 long, which leaves time between the appearance
    // of fold0.tab and the end of the run for the signal to arrive. With fewer, the tool could
    // finish first and the test would fail at WIFSIGNALED.
    for (int k = 0; k < 4000; ++k) many += records;
    write_file(dir.path / "a.3line", records);
    write_file(dir.path / "b.3line", records);
    write_file(dir.path / "many.3line", many);
    const fs::path scratch = dir.path / "tmp";
    fs::create_directory(scratch);
    // Fold 0 trains on a few records, writes fold0.tab and then predicts the many held out.
    const pid_t child = ::fork();
    // From here until waitpid there is no assertion, because a failing ASSERT returns at once and
    // would leave the child running.
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", scratch.c_str(), 1);
        // The child leaves through _exit, which runs none of the exit handlers and flushes none of
        // the buffers copied from the test process. The parent sees a failed start only as a
        // folder that never appears.
        if (::chdir(dir.path.c_str()) != 0) ::_exit(127);
        ::execl(QUILON_EVAL_BINARY, "quilon-eval", "--cv", "--fit-iterations=2", "--threads=1", "many.3line",
                "a.3line", "b.3line", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    fs::path folder;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The name of the folder is the tool's own choice, so the loop takes whatever turns up in
    // `scratch`, which was created empty for this test.
    while (folder.empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& entry : fs::directory_iterator(scratch)) folder = entry.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The signal is held back until the fold's matrix exists, so the folder is known to have
    // something in it to remove. If that never happens the child gets SIGKILL below, so that
    // waitpid cannot block on a run that goes on.
    const bool fold_written = !folder.empty() && appears(folder / "fold0.tab", std::chrono::seconds(120));
    ::kill(child, fold_written ? GetParam() : SIGKILL);
    // Waiting for the child comes before every check: once it has been reaped it can no longer
    // create or remove anything, so looking into `scratch` is not a race.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(fold_written) << "the first fold's matrix never appeared";
    // False for a process that ended through exit, whether it finished its work or caught the
    // signal and returned a status of its own. The caller has to be able to see that a signal
    // ended the run.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself before the signal";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    // Reached only if the tool was sent the signal under test; after SIGKILL, which no process can
    // catch to clean up, the test has already stopped at the first assertion.
    EXPECT_TRUE(fs::is_empty(scratch)) << folder << " was left behind";
}

// Three signals that a process can catch, so it has a chance to tidy up. sigabbrev_np is a GNU
// extension that gives the name without its prefix, such as TERM, which is valid as part of a test
// name.
INSTANTIATE_TEST_SUITE_P(Signals, EvalCvEndedBy, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace quilon::test
