/*
 * Checks how the program arguments become one text and how options are read out of that text.
 * joined_command_line builds the text and cuts it at 255 characters; scan_command_line then
 * searches it for option names and fills a run_settings. Because the search works on text and not
 * on separate arguments, an option name is also found in the middle of another word.
 */
#include <gtest/gtest.h>

#include "run/command_line.h"

namespace quilon {
namespace {

// Each call starts from fresh settings, so nothing carries over from one case to the next.
run_settings scan(std::string_view command_line) {
    run_settings settings;
    scan_command_line(command_line, settings);
    return settings;
}

// The program name is left out and each argument gets a blank in front, so the bounds of "a b" are
// lost. In the long case the blank and 254 letters fill the 255 characters, and "-def" drops out.
TEST(CommandLine, JoinsArgumentsWithBlanksAndCutsAt255) {
    const char* argv[] = {"quilon", "-def", "a b", "-in=x"};
    EXPECT_EQ(joined_command_line(4, argv), " -def a b -in=x");
    EXPECT_EQ(joined_command_line(1, argv), "");
    const std::string long_argument(300, 'a');
    const char* long_argv[] = {"quilon", long_argument.c_str(), "-def"};
    EXPECT_EQ(joined_command_line(3, long_argv), " " + std::string(254, 'a'));
}

// Positions count from 1, and 0 means not found, also for an empty text searched in an empty one.
TEST(CommandLine, TextPos) {
    EXPECT_EQ(text_pos("abcabc", "c"), 3u);
    EXPECT_EQ(text_pos("abc", "x"), 0u);
    EXPECT_EQ(text_pos("", ""), 0u);
}

TEST(CommandLine, NoArgumentsMeansInteractiveDefaults) {
    const run_settings s = scan("");
    EXPECT_TRUE(s.interactive);
    EXPECT_FALSE(s.html_output || s.seq_file_given || s.report_file_given || s.aux_table_given ||
                 s.plot_file_given || s.matrix_file_given || s.min_len_given || s.max_len_given);
}

struct text_case {
    const char* command_line;
    bool interactive;
    bool html;
    bool seq_given;
    const char* seq;
    bool report_given;
    const char* report;
};

// In "-in=my-def.seq" the value stops at the dash, giving "my", yet the "-def" behind it still
// switches interactive mode off. A blank right after "=" leaves an option given but empty. Names
// are matched in lower case only, and the first of two equal options wins.
TEST(CommandLine, TextOptionsEndAtTheFirstDashOrBlank) {
    const text_case cases[] = {
        {" -default", false, false, false, "", false, ""},
        {" -in=my-def.seq", false, false, true, "my", false, ""},
        {" -def -in=/data/my-seq.txt", false, false, true, "/data/my", false, ""},
        {" -def -out=-", false, false, false, "", true, ""},
        {" -in= x.seq", true, false, true, "", false, ""},
        {" -def-html", false, true, false, "", false, ""},
        {" -in=x.seq-out=y.txt", true, false, true, "x.seq", true, "y.txt"},
        {" -out=a-in=b", true, false, true, "b", true, "a"},
        {" -DEF -HTML", true, false, false, "", false, ""},
        {" -in=first -in=second", true, false, true, "first", false, ""},
    };
    for (const auto& c : cases) {
        const run_settings s = scan(c.command_line);
        EXPECT_EQ(s.interactive, c.interactive) << c.command_line;
        EXPECT_EQ(s.html_output, c.html) << c.command_line;
        EXPECT_EQ(s.seq_file_given, c.seq_given) << c.command_line;
        EXPECT_EQ(s.seq_file_arg, c.seq) << c.command_line;
        EXPECT_EQ(s.report_file_given, c.report_given) << c.command_line;
        EXPECT_EQ(s.report_file_arg, c.report) << c.command_line;
    }
}

TEST(CommandLine, SideFileAndMatrixOptions) {
    const run_settings s = scan(" -out2=aux.csv -out3=plot.csv -par=m.tab");
    EXPECT_TRUE(s.aux_table_given);
    EXPECT_EQ(s.aux_table_name, "aux.csv");
    EXPECT_TRUE(s.plot_file_given);
    EXPECT_EQ(s.plot_file_name, "plot.csv");
    EXPECT_TRUE(s.matrix_file_given);
    EXPECT_EQ(s.matrix_file_arg, "m.tab");
    EXPECT_FALSE(s.report_file_given);  // "-out=" does not occur inside "-out2="
    // An option at the very end of the text counts as given, with an empty value.
    const run_settings at_end = scan(" -def -out2=");
    EXPECT_TRUE(at_end.aux_table_given);
    EXPECT_EQ(at_end.aux_table_name, "");
}

struct length_case {
    const char* command_line;
    bool given;
    std::int32_t value;
};

// Leading digits are read and the rest is ignored, so "20x" gives 20 and "2-0" gives 2. The number
// is stored even when it is out of range; only the given flag tells whether it may be used.
TEST(CommandLine, LengthsOutside11To40CountAsNotGiven) {
    const length_case cases[] = {
        {" -min=20x", true, 20}, {" -min=abc", false, 0},  {" -min=", false, 0},    {" -min=-15", false, -15},
        {" -min=11", true, 11},  {" -min=10", false, 10},  {" -min=40", true, 40},  {" -min=41", false, 41},
        {" -min=2-0", false, 2}, {" -min= 20", false, 0},
    };
    for (const auto& c : cases) {
        const run_settings s = scan(c.command_line);
        EXPECT_EQ(s.min_len_given, c.given) << c.command_line;
        EXPECT_EQ(s.min_len_arg, c.value) << c.command_line;
    }
    // A minimum above the maximum passes here: the scan does not compare the two.
    const run_settings both = scan(" -min=30 -max=20");
    EXPECT_TRUE(both.min_len_given && both.max_len_given);
    EXPECT_EQ(both.max_len_arg, 20);
    EXPECT_FALSE(scan(" -max=41").max_len_given);
    EXPECT_TRUE(scan(" -max=40").max_len_given);
}

// The blank and filler take 251 characters, so " -def" would fill 252 to 256 and loses its last
// letter. In the second part the filler ends at 241 and " -in=" at 246, which leaves 247 to 255,
// nine letters, for the value.
TEST(CommandLine, OptionsBeyondThe255thCharacterAreNotFound) {
    const std::string filler(250, 'f');
    const char* argv[] = {"quilon", filler.c_str(), "-def", "-in=abcdefgh"};
    const std::string joined = joined_command_line(4, argv);
    const run_settings s = scan(joined);
    EXPECT_TRUE(s.interactive);  // " -def" would end at character 256
    const std::string filler2(240, 'f');
    const char* argv2[] = {"quilon", filler2.c_str(), "-in=abcdefghijklmn"};
    const run_settings cut = scan(joined_command_line(3, argv2));
    EXPECT_EQ(cut.seq_file_arg, "abcdefghi");  // the value runs past character 255 and is cut there
}

}  // namespace
}  // namespace quilon
