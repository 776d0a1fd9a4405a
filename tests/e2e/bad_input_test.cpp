// What bad input gets: every kind of missing, damaged or odd input that users and web front
// ends hand the program, run through the built program, with the exact console text, the
// fatal-stop line (its location normalised) and the exit status a user sees. These are the
// rows of the README's table "What bad input gets".
#include <sys/stat.h>
#include <unistd.h>

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program once for each row of bad_inputs and compares what a user would see: exit
// status, both console streams, the input files afterwards and the report quilon.out. The
// functions before the table build sequence texts, damaged copies of the matrix fixture and
// expected messages from the shared constants here. A row holds file contents as file_content,
// which can put off making them until the row's own test runs. That test lays out the files,
// starts the program directly, or through bash when the row needs a redirection or a command
// beforehand, and then checks the row's expectations.
const std::string banner =
    "Prediction of transmembrane helices by the matrix method\n"
    "different probabilities for inside-to-outside and outside-\n"
    "to-inside helices are calculated\n\n\n";
// Prompts end without an LF, and answers fed from a pipe are not echoed, so in an expected text
// the next output follows a prompt on the same line.
const std::string sequence_prompt = "Name of Sequence (in arbitrary format) : ";
// The \a is the bell character, which the program sends to standard output in front of the
// message; it is part of the exact comparison.
const std::string bad_sequence = "\aerror in the sequence\n";
const std::string bad_matrices = "\aerror in the matrices\n";

// Reads the fixture anew on each call, so a function that damages its copy leaves the other rows'
// copies as they were.
std::string fixture_matrix() { return read_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab"); }

// n residues cycling through the twenty amino-acid letters.
std::string residues(std::size_t n) {
    // The letters repeat after twenty: residues(22) is the whole alphabet followed by "AC".
    static const std::string letters = "ACDEFGHIKLMNPQRSTVWY";
    std::string text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) text += letters[i % letters.size()];
    return text;
}

// A FASTA entry, 60 residues to a line.
std::string fasta(std::size_t n, const std::string& title = "test") {
    // fasta(100) is ">test", a line of 60 residues and a line of 40. A multiple of 60 leaves no
    // empty line at the end, as the loop stops once at reaches the size of the body: 6000 residues
    // make exactly 100 lines. With n = 0 the title line stands alone.
    const std::string body = residues(n);
    std::string text = ">" + title + "\n";
    for (std::size_t at = 0; at < body.size(); at += 60) text += body.substr(at, 60) + "\n";
    return text;
}

// The first entry has 100 residues and each later one 600, so the length in the report tells
// whether the program kept to the first entry. An added entry takes 616 bytes: 6 for its title
// line, 600 residues and 10 line ends. The text therefore passes the requested size by less than
// that.
std::string many_entries(std::size_t bytes) {
    std::string text = fasta(100, "first");
    const std::string entry = fasta(600, "more");
    while (text.size() < bytes) text += entry;
    return text;
}

// Goes through the 256 byte values in order, again and again. 4096 bytes make 16 full rounds, and
// the row that uses them expects a length of 16 * 57 = 912, which is 57 counted characters from
// each round.
std::string every_byte(std::size_t bytes) {
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(i % 256);
    return text;
}

// Bytes that are no residue characters and no line ends: control bytes and bytes >= 128.
std::string binary_without_letters(std::size_t bytes) {
    std::string text(bytes, '\0');
    // Odd places get 0x81 to 0xFF and even places 1 to 9, which stays just below 10, the LF, and
    // also leaves out NUL. For example, i = 9 gives 0x89 and i = 10 gives 2.
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(i % 2 ? 0x80 + i % 128 : 1 + i % 9);
    return text;
}

// The matrix fixture with `from` replaced by `to` at its first occurrence after the line that
// begins with `tag` (the whole text when tag is empty).
std::string edited_matrix(const std::string& tag, const std::string& from, const std::string& to) {
    std::string text = fixture_matrix();
    // The LF in front makes the tag match only at the start of a line. The search for from then
    // runs on to the end of the text, so from has to occur in the tagged section itself; otherwise
    // the next section that holds it would be edited, and the row would expect the wrong section's
    // message.
    const std::size_t section = tag.empty() ? 0 : text.find("\n" + tag);
    const std::size_t at = text.find(from, section);
    // A missing tag makes section npos, and a search that starts at npos finds nothing, so both
    // cases end here. The failure is recorded and the fixture is returned unedited, which keeps
    // replace from being called with npos.
    if (section == std::string::npos || at == std::string::npos) {
        ADD_FAILURE() << "the matrix fixture lacks " << tag << " " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// The matrix fixture with the first value of table line `line` (0-based) of a section set.
std::string matrix_with_value(const std::string& tag, int line, const std::string& value) {
    std::string text = fixture_matrix();
    std::size_t at = text.find("\nbegin\n", text.find("\n" + tag)) + 7;
    for (int skipped = 0; skipped < line; ++skipped) at = text.find('\n', at) + 1;
    // The value ends at the first comma, or at the line end when it is the only one. Setting "inf"
    // in a line "5,3,2" gives "inf,3,2", and the other columns keep their values.
    text.replace(at, text.find_first_of(",\n", at) - at, value);
    return text;
}

// Sets the first value of each of the 20 table lines to 0, so that the whole first column adds up
// to 0. A single zero, as matrix_with_value would set it, would leave the rest of the column
// standing.
std::string matrix_with_column_of_zeros(const std::string& tag) {
    std::string text = fixture_matrix();
    for (int line = 0; line < 20; ++line) {
        // The place is looked up afresh in each round, because replacing a longer value by "0" has
        // moved everything behind it.
        std::size_t at = text.find("\nbegin\n", text.find("\n" + tag)) + 7;
        for (int skipped = 0; skipped < line; ++skipped) at = text.find('\n', at) + 1;
        text.replace(at, text.find_first_of(",\n", at) - at, "0");
    }
    return text;
}

// Both values are ordinary positive doubles, so neither is refused for being negative, infinite or
// not a number. Only their ratio fails: 1e-300 divided by 1e300 would be 1e-600, far below the
// smallest double, so it becomes 0, which has no finite logarithm.
std::string underflowing_matrix() {
    std::string text = fixture_matrix();
    // Edits the captured text in place, so the second call finds its line in the text the first
    // call has already changed.
    const auto set = [&text](int line, const std::string& value) {
        std::size_t at = text.find("\nbegin\n", text.find("\n[oi_nt]")) + 7;
        for (int skipped = 0; skipped < line; ++skipped) at = text.find('\n', at) + 1;
        text.replace(at, text.find_first_of(",\n", at) - at, value);
    };
    set(0, "1e300");
    set(1, "1e-300");
    return text;
}

// Gives one line for each damaged section, in the order listed, and then the closing message.
// {"oi_ct"} makes "error in oi_ct", an LF, and the matrices message with its bell. The order of
// the list has to be the order in which the program reports the sections.
std::string error_lines(const std::vector<std::string>& sections) {
    std::string text;
    for (const std::string& section : sections) text += "error in " + section + "\n";
    return text + bad_matrices;
}

// Has to stay below bad_matrices: error_lines reads that constant, and the constants of a source
// file are initialised from top to bottom.
const std::string all_sections_missing =
    error_lines({"aa_freq", "io_center", "oi_center", "io_nt", "oi_nt", "io_ct", "oi_ct"});

// The message is passed with its last bracket still open, as in "sign or digit expected (error
// #552", and this adds " at LOC)" and the LF. LOC is what without_location puts in place of the
// real number.
std::string fatal(const std::string& message) { return "quilon: " + message + " at LOC)\n"; }

// The number is right-justified in 7 places: 100 gets four blanks in front and 0 gets six, while a
// number of seven or more digits gets none. The blanks and the LF belong to the text searched for,
// so 100 cannot match inside 6100 or 1000.
std::string length_field(long long n) {
    std::string digits = std::to_string(n);
    return "   length: " + std::string(digits.size() < 7 ? 7 - digits.size() : 0, ' ') + digits + "\n";
}

// With none, quilon.out must not exist after the run. With whole, it must exist, begin with the
// report's heading and end with an LF, and it may also have to hold the row's report_holds.
enum class report { none, whole };

// The content of a file a row puts beside the program. The large ones take tens of megabytes,
// so a row may give a function that makes its content when the row runs: built when the test
// binary starts, they would cost every test process the time and memory of all of them.
class file_content {
public:
    // A ready text is wrapped in a function too, so make has a single way to work for both kinds.
    // These constructors are not explicit, which lets a row write a plain string or function as
    // the field's value.
    file_content(std::string text) : make_([text = std::move(text)] { return text; }) {}
    // Without this a literal would need two conversions, to std::string and then to file_content,
    // and the language makes only one of them implicitly.
    file_content(const char* text) : file_content(std::string(text)) {}
    // Takes a function without running it: fixture_matrix itself, or a lambda that builds 20 MiB.
    // The constraint keeps values that cannot be called without arguments away from this
    // constructor.
    template <std::invocable Maker>
    file_content(Maker maker) : make_(std::move(maker)) {}
    // Builds the content again on each call, so a caller that needs it twice should keep the
    // result.
    std::string make() const { return make_(); }

private:
    // Copying a row copies this together with a text captured in it, which is one more reason to
    // give a large content as a function: that one stays small until it is called.
    std::function<std::string()> make_;
};

// The rows name only the fields in which they differ from a plain non-interactive run; GCC
// warns about every designated initializer that leaves a field to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct bad_input {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits and underscores only. A row's designated initializers must follow the order of the
    // fields declared here.
    const char* name;
    std::vector<std::string> args;
    std::optional<file_content> sequence = fasta(100);        // quilon.in; nullopt: no such file
    // Given as the function, not as a call, so a plain row reads the fixture when it runs. The
    // damaged copies that rows get from edited_matrix and its like are made earlier, while the
    // table is being built.
    std::optional<file_content> matrix = fixture_matrix;      // matrix.tab
    std::string input;                                      // standard input
    // Compared whole with standard output. Left empty, it asserts that the run prints nothing
    // there, as the rows with -def do unless they expect a message.
    std::string out;
    std::string err;  // the fatal-stop line, its location written as LOC
    int status = 0;
    report leaves = report::whole;
    // Looked at only when leaves is whole; an empty text asks for nothing beyond the general
    // checks of the report.
    std::string report_holds;  // a text the report must hold
    // Appended after the program's arguments: "<&-" closes standard input and ">/dev/full" makes
    // each write to standard output fail.
    std::string shell;         // a redirection of the standard streams, made by bash
    // Put directly in front of the exec command, so a text that is not empty has to end with a
    // separator such as "&& ".
    std::string before;        // commands bash runs before it starts the program
    std::vector<std::string> folders;  // directories made beside the files
    // A row that sets this is skipped for root, and the file is left out of the comparison with
    // its original bytes, since the test could not read it back.
    std::string locked;                // a file whose mode becomes 000
    std::vector<std::pair<std::string, std::string>> links;  // symbolic links made: name, target
};

// The UTF-16 (little-endian) form of an ASCII text, with its byte-order mark.
std::string utf16_text(const std::string& ascii) {
    std::string text = "\xFF\xFE";
    // The braces make a string of two characters, c and a NUL; parentheses would mean c copies of
    // NUL instead. For ">t" the result is the bytes FF FE 3E 00 74 00.
    for (const char c : ascii) text += std::string{c, '\0'};
    return text;
}

// The prompts for the minimal and the maximal length, joined because both answers come from the
// piped input.
const std::string length_prompts = "minimal length of transmembrane sequence : maximal length of transmembrane sequence : ";
const std::string side_file_prompts_end =
    "filename for prediction graphics values (<RETURN> if none) : file for predicion output :";

// The rows are of two kinds. Where the program carries on, as with an empty sequence or a damaged
// matrix section, a row expects the message on standard output, status 0 and a whole report. Where
// it stops, the row gives the fatal line, status 42 and no report. Limits are tried from both
// sides: 5999 residues pass, 6000 bring the sequence error with 6000 still reported as the length,
// and 100000 bring it with a length of 0.
std::vector<bad_input> bad_inputs() {
    // Longer than the 255 characters of text_capacity. Given as an option of its own it must leave
    // the run normal; given as a file name it is cut, and the expected message shows 245 of its
    // characters.
    const std::string long_name(300, 'x');
    return {
        // Files that cannot be read.
        {.name = "missing_sequence_file", .args = {"-def", "-in=missing.seq"}, .out = "sequence file not found\n",
         .err = fatal("cannot open file `missing.seq' for reading (No such file or directory) (error #442"),
         .status = 42, .leaves = report::none},
        {.name = "sequence_file_is_a_directory", .args = {"-def", "-in=folder"},
         .err = fatal("cannot open file `folder' for reading (Is a directory) (error #442"), .status = 42,
         .leaves = report::none, .folders = {"folder"}},
        {.name = "unreadable_sequence_file", .args = {"-def"},
         .err = fatal("cannot open file `quilon.in' for reading (Permission denied) (error #442"), .status = 42,
         .leaves = report::none, .locked = "quilon.in"},
        {.name = "missing_matrix_file", .args = {"-def", "-par=missing.tab"}, .matrix = std::nullopt,
         .err = fatal("cannot open file `/matrix.tab' for reading (No such file or directory) (error #442"),
         .status = 42, .leaves = report::none},
        {.name = "matrix_file_is_a_directory", .args = {"-def", "-par=folder"},
         .err = fatal("cannot open file `folder' for reading (Is a directory) (error #442"), .status = 42,
         .leaves = report::none, .folders = {"folder"}},
        {.name = "unreadable_matrix_file", .args = {"-def"},
         .err = fatal("cannot open file `matrix.tab' for reading (Permission denied) (error #442"), .status = 42,
         .leaves = report::none, .locked = "matrix.tab"},

        // Outputs that would destroy a file in use.
        {.name = "report_over_the_sequence_file", .args = {"-def", "-out=quilon.in"},
         .err = fatal("cannot open file `quilon.in' for writing: it is the same file as the sequence file `quilon.in' "
                      "(error #445"),
         .status = 42, .leaves = report::none},
        {.name = "auxiliary_table_over_the_matrix_file", .args = {"-def", "-out2=matrix.tab"},
         .err = fatal("cannot open file `matrix.tab' for writing: it is the same file as the matrix file `matrix.tab' "
                      "(error #445"),
         .status = 42, .leaves = report::none},
        {.name = "report_and_table_on_one_file", .args = {"-def", "-out=r.txt", "-out2=r.txt"},
         .err = fatal("cannot open file `r.txt' for writing: it is the same file as the auxiliary table file `r.txt' "
                      "(error #445"),
         .status = 42, .leaves = report::none},
        {.name = "report_over_a_link_to_the_sequence_file", .args = {"-def", "-out=link.in"},
         .err = fatal("cannot open file `link.in' for writing: it is the same file as the sequence file `quilon.in' "
                      "(error #445"),
         .status = 42, .leaves = report::none, .links = {{"link.in", "quilon.in"}}},

        // Sequence files of odd content.
        {.name = "utf8_byte_order_mark", .args = {"-def"}, .sequence = "\xEF\xBB\xBF" + fasta(100),
         .report_holds = length_field(100)},
        {.name = "utf16_text", .args = {"-def"}, .sequence = utf16_text(fasta(100)),
         .err = fatal("file `quilon.in' is UTF-16 text; save it as ASCII or UTF-8 (error #465"), .status = 42,
         .leaves = report::none},
        {.name = "empty_sequence_file", .args = {"-def"}, .sequence = "", .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "blank_lines_only", .args = {"-def"}, .sequence = "\n   \n\n", .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "binary_file_without_letters", .args = {"-def"}, .sequence = binary_without_letters(4096),
         .out = bad_sequence, .report_holds = length_field(0)},
        {.name = "binary_file_with_letters", .args = {"-def"}, .sequence = every_byte(4096),
         .report_holds = length_field(16 * 57)},
        {.name = "nul_filled_file", .args = {"-def"}, .sequence = [] { return std::string(100000, '\0'); }, .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "huge_multi_entry_fasta", .args = {"-def"}, .sequence = [] { return many_entries(20 << 20); },
         .report_holds = length_field(100)},
        {.name = "huge_single_entry", .args = {"-def"}, .sequence = [] { return fasta(20 << 20); }, .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "endless_line", .args = {"-def"}, .sequence = [] { return residues(10 << 20); }, .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "no_residues", .args = {"-def"}, .sequence = ">empty\n", .out = bad_sequence,
         .report_holds = length_field(0)},
        {.name = "residues_5999", .args = {"-def"}, .sequence = fasta(5999), .report_holds = length_field(5999)},
        {.name = "residues_6000", .args = {"-def"}, .sequence = fasta(6000), .out = bad_sequence,
         .report_holds = length_field(6000)},
        {.name = "residues_100000", .args = {"-def"}, .sequence = [] { return fasta(100000); }, .out = bad_sequence,
         .report_holds = length_field(0)},

        // Matrix files that are no regular files, and one too large to hold.
        {.name = "matrix_file_on_a_pipe", .args = {"-def", "-par=/dev/fd/3"}, .shell = "3< <(cat matrix.tab)"},
        {.name = "matrix_file_on_a_fifo", .args = {"-def", "-par=m.fifo"},
         .before = "mkfifo m.fifo && { cat matrix.tab >m.fifo 2>/dev/null & } && "},
        {.name = "matrix_file_beyond_64_mib", .args = {"-def", "-par=/dev/zero"},
         .err = fatal("error when reading from file `/dev/zero' (File too large) (error #464"), .status = 42,
         .leaves = report::none},

        // Damaged matrix files.
        {.name = "empty_matrix_file", .args = {"-def"}, .matrix = "", .out = all_sections_missing},
        {.name = "matrix_ends_inside_the_headers", .args = {"-def"}, .matrix = "[aa_freq]\nmatrix\n1\n",
         .err = fatal("attempt to read past end of file `matrix.tab' (error #454"), .status = 42,
         .leaves = report::none},
        {.name = "section_tag_missing", .args = {"-def"}, .matrix = edited_matrix("", "[oi_ct]", "[oi_cx]"),
         .out = error_lines({"oi_ct"})},
        {.name = "no_matrix_line", .args = {"-def"}, .matrix = edited_matrix("[io_nt]", "\nmatrix\n", "\nmatrx\n"),
         .out = error_lines({"io_nt"})},
        {.name = "no_end_line", .args = {"-def"}, .matrix = edited_matrix("", "\nend\n", "\n"),
         .out = error_lines({"aa_freq"})},
        {.name = "no_begin_line", .args = {"-def"}, .matrix = edited_matrix("[oi_ct]", "\nbegin\n", "\n"),
         .out = error_lines({"oi_ct"})},
        {.name = "too_many_positions", .args = {"-def"},
         .matrix = edited_matrix("[io_center]", "\n21 positions", "\n31 positions"), .out = error_lines({"io_center"})},
        {.name = "negative_positions", .args = {"-def"},
         .matrix = edited_matrix("[io_center]", "\n21 positions", "\n-1 positions")},
        {.name = "too_many_letters", .args = {"-def"}, .matrix = edited_matrix("[io_nt]", "\n20 letters", "\n21 letters"),
         .out = error_lines({"io_nt"})},
        {.name = "alphabet_too_short", .args = {"-def"},
         .matrix = edited_matrix("[io_ct]", "\nACDEFGHIKLMNPQRSTVWY\n", "\nACDEFGHIKLMNPQRSTVW\n"),
         .out = error_lines({"io_ct"})},
        {.name = "infinite_count", .args = {"-def"}, .matrix = matrix_with_value("[io_center]", 0, "inf"),
         .out = error_lines({"io_center"})},
        {.name = "nan_count", .args = {"-def"}, .matrix = matrix_with_value("[io_center]", 0, "nan"),
         .out = error_lines({"io_center"})},
        {.name = "negative_count", .args = {"-def"}, .matrix = matrix_with_value("[io_center]", 0, "-3"),
         .out = error_lines({"io_center"})},
        {.name = "position_of_zero_counts", .args = {"-def"}, .matrix = matrix_with_column_of_zeros("[oi_nt]"),
         .out = error_lines({"oi_nt"})},
        {.name = "ratio_beyond_the_logarithm", .args = {"-def"}, .matrix = underflowing_matrix(),
         .out = error_lines({"oi_nt"})},
        {.name = "zero_background_frequency", .args = {"-def"}, .matrix = matrix_with_value("[aa_freq]", 0, "0"),
         .out = error_lines({"aa_freq"})},
        {.name = "nan_background_frequency", .args = {"-def"}, .matrix = matrix_with_value("[aa_freq]", 0, "nan"),
         .out = error_lines({"aa_freq"})},
        {.name = "negative_background_frequency", .args = {"-def"},
         .matrix = matrix_with_value("[aa_freq]", 0, "-0.05"), .out = error_lines({"aa_freq"})},

        // Overlong and malformed options.
        {.name = "option_beyond_255_characters", .args = {"-def", long_name, "-html"},
         .report_holds = "Quilon prediction output for : quilon.in\n"},
        {.name = "overlong_file_name", .args = {"-def", "-in=" + long_name}, .out = "sequence file not found\n",
         .err = fatal("cannot open file `" + std::string(245, 'x') +
                      "' for reading (No such file or directory) (error #442"),
         .status = 42, .leaves = report::none},
        {.name = "malformed_length_options", .args = {"-def", "-min=abc", "-max=99", "-min=20"},
         .report_holds = "TM-helix length between 17 and 35\n"},
        {.name = "options_in_upper_case", .args = {"-DEF", "-HTML"},
         .out = banner + sequence_prompt + "sequence file does not exist, try again : ",
         .err = fatal("attempt to read past end of Input (error #454"), .status = 42, .leaves = report::none},

        // Standard input closed, exhausted or holding no number.
        {.name = "exhausted_standard_input", .args = {},
         .out = banner + sequence_prompt + "sequence file does not exist, try again : ",
         .err = fatal("attempt to read past end of Input (error #454"), .status = 42, .leaves = report::none},
        {.name = "standard_input_ending_in_the_dialogue", .args = {}, .input = "quilon.in\n",
         .out = banner + sequence_prompt + "please wait a while ....\n" +
                "filename for auxiliary table output (<RETURN> if none) : ",
         .err = fatal("attempt to read past end of Input (error #454"), .status = 42, .leaves = report::none},
        {.name = "length_answer_without_a_number", .args = {}, .input = "quilon.in\n\nabc\n",
         .out = banner + sequence_prompt + "please wait a while ....\n" +
                "filename for auxiliary table output (<RETURN> if none) : " +
                "minimal length of transmembrane sequence : ",
         .err = fatal("sign or digit expected (error #552"), .status = 42, .leaves = report::none},
        // The windows of such lengths are cut to the sequence: neither time nor memory may grow
        // with the typed number.
        {.name = "lengths_typed_far_beyond_the_sequence", .args = {}, .input = "quilon.in\n\n11\n2147483646\n\nquilon.out\n",
         .out = banner + sequence_prompt + "please wait a while ....\n" +
                "filename for auxiliary table output (<RETURN> if none) : " +
                "minimal length of transmembrane sequence : maximal length of transmembrane sequence : " +
                "filename for prediction graphics values (<RETURN> if none) : file for predicion output :",
         .report_holds = "TM-helix length between 11 and 2147483646\n"},
        // The lines that the layout scan reads ahead stay for the answers after the entry.
        {.name = "sequence_on_standard_input_before_the_answers", .args = {}, .sequence = std::nullopt,
         .input = "-\n-\n-\n-\n" + fasta(100) + ">end\n\n17\n35\n\nquilon.out\n",
         .out = banner + sequence_prompt + "sequence file does not exist, try again : " +
                "sequence file does not exist, try again : sequence file does not exist, try again : " +
                "please wait a while ....\n" + "filename for auxiliary table output (<RETURN> if none) : " +
                length_prompts + side_file_prompts_end,
         .report_holds = length_field(100)},
        {.name = "closed_standard_input", .args = {}, .out = banner + sequence_prompt,
         .err = fatal("error when reading from Input (Bad file descriptor) (error #464"), .status = 42,
         .leaves = report::none, .shell = "<&-"},

        // A full disk and a closed console.
        {.name = "report_on_a_full_disk", .args = {"-def", "-out=/dev/full"},
         .err = fatal("error when writing to file `/dev/full' (No space left on device) (error #466"), .status = 42,
         .leaves = report::none},
        {.name = "auxiliary_table_on_a_full_disk", .args = {"-def", "-out2=/dev/full"},
         .err = fatal("error when writing to file `/dev/full' (No space left on device) (error #466"), .status = 42,
         .leaves = report::none},
        {.name = "plot_file_on_a_full_disk", .args = {"-def", "-out3=/dev/full"},
         .err = fatal("error when writing to file `/dev/full' (No space left on device) (error #466"), .status = 42,
         .leaves = report::none},
        {.name = "console_on_a_full_disk", .args = {},
         .err = fatal("error when writing to Output (No space left on device) (error #466"), .status = 42,
         .leaves = report::none, .shell = ">/dev/full"},
        {.name = "closed_standard_output", .args = {},
         .err = fatal("error when writing to Output (Bad file descriptor) (error #466"), .status = 42,
         .leaves = report::none, .shell = ">&-"},
    };
}

// GoogleTest finds this through the namespace of bad_input and prints the row's name in failure
// messages; otherwise it would fall back to dumping the bytes of the object.
void PrintTo(const bad_input& c, std::ostream* os) { *os << c.name; }

// The location of a fatal stop identifies a place in the program; it is not compared.
std::string without_location(const std::string& err) {
    // The number is a hash of the source file's name joined with a line number, so it shifts
    // whenever code above the call moves. The pattern takes in the lower-case hex digits together
    // with the closing bracket and the LF, so an " at " elsewhere in a message is left alone.
    return std::regex_replace(err, std::regex(" at [0-9a-f]+\\)\n"), " at LOC)\n");
}

class BadInput : public ::testing::TestWithParam<bad_input> {};

// The order matters: the files are written first, then folders and links are made, then a file is
// locked, and only then does the program start. The comparisons afterwards use the same contents
// that were written.
TEST_P(BadInput, GetsWhatTheTableSays) {
    const bad_input& c = GetParam();
    if (!c.locked.empty() && ::geteuid() == 0) GTEST_SKIP() << "run as root, which reads a file of mode 000 all the same";
    temp_dir dir;
    // Made once and kept for the whole test, because the same bytes are needed again after the run
    // to show that the input file is unchanged. An empty optional means that the file is not
    // created at all, unlike an empty text, which creates an empty file.
    const std::optional<std::string> sequence = c.sequence ? std::optional(c.sequence->make()) : std::nullopt;
    const std::optional<std::string> matrix = c.matrix ? std::optional(c.matrix->make()) : std::nullopt;
    if (sequence) write_file(dir.path / "quilon.in", *sequence);
    if (matrix) write_file(dir.path / "matrix.tab", *matrix);
    for (const std::string& folder : c.folders) fs::create_directory(dir.path / folder);
    // The target is stored as the row gives it, so a relative one is resolved from the link's own
    // directory: link.in reaches the quilon.in beside it.
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir.path / name);
    // Comes after the writing, since a file of mode 000 could no longer be opened for it by an
    // ordinary user.
    if (!c.locked.empty()) ::chmod((dir.path / c.locked).c_str(), 0);

    // The program has to run under the name "quilon", because its fatal line begins with the name
    // it was started by and fatal() expects "quilon: ".
    run_request request{QUILON_BINARY, c.args, dir.path, c.input, {}, "quilon"};
    if (!c.shell.empty() || !c.before.empty()) {
        // bash makes the redirection and starts the program under the name "quilon".
        request.program = "/bin/bash";
        // After -c and the script, bash takes the next argument as $0 and the rest as "$@". The
        // program's path and the row's arguments thus arrive as they are, without being parsed as
        // shell text; only before and shell are. exec replaces bash by the program, so the status
        // seen is the program's own, and -a gives it the expected name. Both exec -a and the <( )
        // in one of the rows are bash features that a plain sh may lack.
        request.args = {"-c", c.before + "exec -a quilon \"$0\" \"$@\" " + c.shell, QUILON_BINARY};
        // Goes at the end, behind QUILON_BINARY, so that the path stays $0 and the row's arguments
        // become "$@".
        request.args.insert(request.args.end(), c.args.begin(), c.args.end());
        request.argv0 = "bash";
    }
    const run_result r = run_binary(request);

    // These checks let the test go on after a mismatch, so one failing run shows the status, the
    // output and the error text together.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(without_location(r.err), c.err);
    // No output ever takes the place of an input.
    if (sequence && c.locked != "quilon.in") {
        EXPECT_EQ(read_file(dir.path / "quilon.in"), *sequence);
    }
    if (matrix && c.locked != "matrix.tab") {
        EXPECT_EQ(read_file(dir.path / "matrix.tab"), *matrix);
    }
    // The rows that expect a report all get it under this name, either by default or by typing it
    // as an answer. Rows that send the report elsewhere, such as -out=/dev/full, expect a stop,
    // and for them the file must be absent.
    const fs::path report_file = dir.path / "quilon.out";
    if (c.leaves == report::none) {
        EXPECT_FALSE(fs::exists(report_file)) << "a run that stopped left a report";
        return;
    }
    const std::string report = read_file(report_file);
    // Ends the test on an empty report, because back() below must not be called on an empty
    // string.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n') << "the report ends inside a line";
    // rfind with position 0 can match only at the very start, so this asks whether the report
    // begins with the heading without searching the rest.
    EXPECT_EQ(report.rfind("Quilon prediction output for : ", 0), 0u);
    if (!c.report_holds.empty()) {
        EXPECT_NE(report.find(c.report_holds), std::string::npos) << c.report_holds;
    }
}

// Makes one test of each row and names it after the row, as in
// Rows/BadInput.GetsWhatTheTableSays/empty_matrix_file, so that a single row can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<bad_input>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quilon::test
