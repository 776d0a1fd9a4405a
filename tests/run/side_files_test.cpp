/*
 * Checks the two optional output files of a run, the auxiliary table and the graphics values:
 * their contents, how their names are found and how a failure ends the program. The content cases
 * write into a temporary directory and compare the whole file. The name cases answer prompts
 * through a piped_console and also compare what was printed. The failure cases expect exit code 42
 * and a numbered message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "output/output_fixture.h"
#include "run/run_program.h"

namespace quilon::test {
namespace {

constexpr std::string_view aux_prompt = "filename for auxiliary table output (<RETURN> if none) : ";
constexpr std::string_view plot_prompt = "filename for prediction graphics values (<RETURN> if none) : ";

// A console whose standard input holds `input` and whose standard output goes to a file.
struct piped_console {
    console con;
    std::filesystem::path output_path;
    int input_fd = -1;
    int output_fd = -1;

    // Sets up the descriptors before opening the console on them. The output file must lie in a
    // directory that already exists.
    piped_console(const std::string& input, std::filesystem::path output) : output_path(std::move(output)) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        // The whole input is written before anything reads it, so it must fit into the pipe's
        // buffer. The write end is closed next, so that a reader meets the end of input after the
        // last byte instead of waiting.
        if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("write");
        ::close(fds[1]);
        input_fd = fds[0];
        output_fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        open_console(con, input_fd, output_fd, 2);
    }
    // The descriptors belong to this object, so the console must not be used after it is gone.
    ~piped_console() {
        ::close(input_fd);
        ::close(output_fd);
    }
    // The file is read while the console still has it open, so a prompt shows up here only if it
    // has already been written out to the descriptor.
    std::string console_output() const { return read_file(output_path); }
};

// Runs a test body inside a directory, so that relative names land there.
struct inside_directory {
    // Member initializers run before the constructor body, so this holds the directory from before
    // the change.
    std::filesystem::path previous = std::filesystem::current_path();
    explicit inside_directory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~inside_directory() { std::filesystem::current_path(previous); }
};

// Element 0 is a filler, since positions count from 1; the values for "LA" stand at 1 and 2. The
// 32-bit extremes test the widest numbers a column can get.
profile_set sample_profiles() {
    profile_set p;
    p.io_center = {0, 123, 2147483647};
    p.io_nt = {0, -45, -2147483648};
    p.io_ct = {0, 0, 1};
    p.oi_center = {0, 7, -1};
    p.oi_nt = {0, -1000, 99};
    p.oi_ct = {0, 12, 100};
    return p;
}

// The first list holds the i-o scores and the second the o-i scores, again with a filler at 0.
helix_scores sample_scores() { return {{0, 1234, 0}, {0, -56, -2147483648}}; }

// Both names count as given on the command line, so these settings lead to no prompt.
run_settings settings_writing(const std::filesystem::path& aux, const std::filesystem::path& plot) {
    run_settings s;
    s.seq_file_name = "my seq.txt";
    s.min_len = 17;
    s.max_len = 35;
    s.aux_table_given = true;
    s.aux_table_name = aux.string();
    s.plot_file_given = true;
    s.plot_file_name = plot.string();
    return s;
}

const std::string aux_heading =
    lines({"\"QUILON auxiliary table output for sequence : my seq.txt\"",
           "\"seq\",\"i-o center\",  \"i-o Nter\",  \"i-o Cter\",\"o-i center\",  \"o-i Nter\",  \"o-i Cter\""});
const std::string plot_heading = lines({"# QUILON prediction graphics output for : my seq.txt",
                                        "# minimal TM segment length : 17",
                                        "# maximal TM segment length : 35",
                                        "# s,       i-o,       o-i"});

// The residue takes 5 characters and each number 12 after its comma, so even -2147483648 with its
// 11 characters keeps a blank in front.
TEST(SideFiles, AuxTableColumns) {
    files_in_use files;
    temp_dir dir;
    const run_settings s = settings_writing(dir.path / "aux.csv", dir.path / "unused");
    console con;
    open_console(con);
    write_aux_side_file(con, files, s, "LA", sample_profiles());
    EXPECT_EQ(read_file(dir.path / "aux.csv"),
              aux_heading + lines({"    L,         123,         -45,           0,           7,       -1000,          12",
                                   "    A,  2147483647, -2147483648,           1,          -1,          99,         100"}));
}

// Here the residue takes 3 characters and each number 10, one too few for -2147483648, which
// therefore directly follows its comma.
TEST(SideFiles, PlotFileColumns) {
    files_in_use files;
    temp_dir dir;
    const run_settings s = settings_writing(dir.path / "unused", dir.path / "plot.csv");
    console con;
    open_console(con);
    write_plot_side_file(con, files, s, "LA", sample_scores());
    // A number longer than its field is written whole.
    EXPECT_EQ(read_file(dir.path / "plot.csv"),
              plot_heading + lines({"  L,      1234,       -56", "  A,         0,-2147483648"}));
}

TEST(SideFiles, EmptySequenceGivesOnlyTheHeadings) {
    files_in_use files;
    temp_dir dir;
    const run_settings s = settings_writing(dir.path / "aux.csv", dir.path / "plot.csv");
    // Even without residues each profile keeps its filler element at 0.
    const profile_set empty_profiles{{0}, {0}, {0}, {0}, {0}, {0}};
    console con;
    open_console(con);
    write_aux_side_file(con, files, s, "", empty_profiles);
    write_plot_side_file(con, files, s, "", helix_scores{{0}, {0}});
    EXPECT_EQ(read_file(dir.path / "aux.csv"), aux_heading);
    EXPECT_EQ(read_file(dir.path / "plot.csv"), plot_heading);
}

// typed is what standard input holds, name the expected result, and prompted tells whether the
// question must appear on the console.
struct name_case {
    const char* what;
    bool interactive;
    bool given;
    std::string given_name;
    std::string typed;
    std::string name;
    bool prompted;
};

// A given option wins over the prompt even when its name is empty, and a run that is not
// interactive never asks. A typed name is one line without its line end: blanks around it stay,
// and the text after it is left unread. An input that ends without a line end still yields its
// name.
TEST(SideFiles, NameRules) {
    const name_case cases[] = {
        {"non-interactive without option", false, false, "", "typed\n", "", false},
        {"non-interactive with option", false, true, "x.csv", "typed\n", "x.csv", false},
        {"interactive with option", true, true, "x.csv", "typed\n", "x.csv", false},
        {"interactive with empty option", true, true, "", "typed\n", "", false},
        {"typed name keeps its blanks", true, false, "", "  my table.csv  \nrest\n", "  my table.csv  ", true},
        {"Enter alone", true, false, "", "\nrest\n", "", true},
        {"unfinished last line", true, false, "", "t.csv", "t.csv", true},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        piped_console pc(c.typed, dir.path / "console");
        EXPECT_EQ(side_file_name(pc.con, c.given, c.given_name, c.interactive, aux_prompt), c.name);
        EXPECT_EQ(pc.console_output(), c.prompted ? std::string(aux_prompt) : "");
    }
}

// The prompts are answered through standard input; the typed names are used as they
// stand, relative to the current directory.
TEST(SideFiles, InteractivePromptsNameTheFiles) {
    files_in_use files;
    temp_dir dir;
    // Declared after the temporary directory, so it is destroyed first and the process has left
    // that directory before the directory object is destroyed.
    inside_directory here(dir.path);
    piped_console pc(" aux table.csv \n plot file \n", dir.path / "console");
    run_settings s;
    s.interactive = true;
    s.seq_file_name = "my seq.txt";
    s.min_len = 17;
    s.max_len = 35;
    // The calls must keep this order, because each one takes the next line of the same input.
    write_aux_side_file(pc.con, files, s, "LA", sample_profiles());
    write_plot_side_file(pc.con, files, s, "LA", sample_scores());
    EXPECT_EQ(pc.console_output(), std::string(aux_prompt) + std::string(plot_prompt));
    EXPECT_EQ(line_of(read_file(dir.path / " aux table.csv "), 3).substr(0, 5), "    L");
    EXPECT_EQ(line_of(read_file(dir.path / " plot file "), 5), "  L,      1234,       -56");
}

TEST(SideFiles, EmptyAnswersWriteNoFile) {
    files_in_use files;
    temp_dir dir;
    inside_directory here(dir.path);
    const std::filesystem::path console_file = dir.path / "console";
    piped_console pc("\n\n", console_file);
    run_settings s;
    s.interactive = true;
    write_aux_side_file(pc.con, files, s, "LA", sample_profiles());
    write_plot_side_file(pc.con, files, s, "LA", sample_scores());
    EXPECT_EQ(pc.console_output(), std::string(aux_prompt) + std::string(plot_prompt));
    // The console's own file is the only entry allowed, so a file created under any name fails the
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) EXPECT_EQ(entry.path(), console_file);
}

// On Linux /dev/full can be opened but refuses writes for lack of space, so the error arises when
// writing. The statement runs in a child process, which the exit does not carry over to the other
// tests. The message is a regular expression: its parentheses are escaped, and the hexadecimal
// position may vary.
TEST(SideFilesDeathTest, AuxTableOnFullDiskStops) {
    files_in_use files;
    const run_settings s = settings_writing("/dev/full", "unused");
    EXPECT_EXIT(
        {
            console con;
            open_console(con);
            write_aux_side_file(con, files, s, "LA", sample_profiles());
        },
        testing::ExitedWithCode(42),
        "error when writing to file `/dev/full' \\(No space left on device\\) \\(error #466 at [0-9a-f]+\\)");
}

// A directory cannot be opened for writing, so this stops at the opening, with another error
// number than a failed write.
TEST(SideFilesDeathTest, AuxTableNamedLikeADirectoryStops) {
    files_in_use files;
    temp_dir dir;
    const run_settings s = settings_writing(dir.path, "unused");
    EXPECT_EXIT(
        {
            console con;
            open_console(con);
            write_aux_side_file(con, files, s, "LA", sample_profiles());
        },
        testing::ExitedWithCode(42),
        "cannot open file `" + dir.path.string() + "' for writing \\(Is a directory\\) \\(error #443 at [0-9a-f]+\\)");
}

// The graphics file must report a failed write with the same number and wording as the table.
TEST(SideFilesDeathTest, PlotFileOnFullDiskStops) {
    files_in_use files;
    const run_settings s = settings_writing("unused", "/dev/full");
    EXPECT_EXIT(
        {
            console con;
            open_console(con);
            write_plot_side_file(con, files, s, "LA", sample_scores());
        },
        testing::ExitedWithCode(42),
        "error when writing to file `/dev/full' \\(No space left on device\\) \\(error #466 at [0-9a-f]+\\)");
}

}  // namespace
}  // namespace quilon::test
