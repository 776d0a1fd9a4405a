// The installed manual pages against the tools they describe: every option a tool's --help
// lists is described in its page, and the pages name each other under SEE ALSO, so that a
// new option or a new tool cannot leave the manual behind.
#include <cctype>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

// One tool whose page is checked against its own --help output: name selects the page under docs
// and labels the test, binary is the executable to run, a path fixed when the tests are compiled.
struct documented_tool {
    const char* name;
    const char* binary;
};

const documented_tool documented_tools[] = {
    {"quilon-scan", QUILON_SCAN_BINARY},
    {"quilon-plot", QUILON_PLOT_BINARY},
    {"quilon-train", QUILON_TRAIN_BINARY},
    {"quilon-eval", QUILON_EVAL_BINARY},
#ifdef QUILON_SERVE_BINARY  // built where cpp-httplib is installed
    {"quilon-serve", QUILON_SERVE_BINARY},
#endif
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const documented_tool& tool, std::ostream* os) { *os << tool.name; }

// Kept apart from documented_tools: quilon has a page but no --help check here, and the
// quilon-serve page is checked even where that tool is not built.
const char* const every_page[] = {"quilon", "quilon-scan", "quilon-plot", "quilon-train", "quilon-eval", "quilon-serve"};

fs::path page_path(const std::string& name) { return fs::path(QUILON_SOURCE_DIR) / "docs" / (name + ".1"); }

// The page as a reader sees its words: roff's escaped hyphens as plain ones.
std::string page_text(const std::string& name) {
    return std::regex_replace(read_file(page_path(name)), std::regex(R"(\\-)"), "-");
}

// Short options are left out. The last character must be a letter or digit, so punctuation or a
// dash after an option is not taken with it, and the set drops repeats.
std::set<std::string> long_options(const std::string& help) {
    std::set<std::string> options;
    const std::regex option(R"(--[a-z][a-z0-9-]*[a-z0-9])");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

std::string see_also_section(const std::string& page) {
    const std::size_t start = page.find("\n.SH SEE ALSO\n");
    if (start == std::string::npos) return {};
    // start itself points at a match of this pattern, so the search begins one further on; the
    // last section runs to the end of the page.
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class ManPage : public ::testing::TestWithParam<documented_tool> {};

TEST_P(ManPage, DescribesEveryOptionOfTheHelp) {
    const documented_tool& tool = GetParam();
    const temp_dir dir;
    const run_result help = run_binary({tool.binary, {"--help"}, dir.path, "", {}, tool.name});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = page_text(tool.name);
    const std::set<std::string> options = long_options(help.out);
    // Without this an empty help text would pass the loop below with nothing checked.
    ASSERT_FALSE(options.empty());
    for (const std::string& option : options) {
        // The lookahead keeps a longer option from standing in for a shorter one: --model-dir does
        // not count as a description of --model.
        EXPECT_TRUE(std::regex_search(page, std::regex(option + R"((?![a-z0-9-]))")))
            << page_path(tool.name) << " does not describe " << option << ", which " << tool.name
            << " --help lists";
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ManPage, ::testing::ValuesIn(documented_tools),
                         [](const ::testing::TestParamInfo<documented_tool>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // quilon-scan becomes quilon_scan.
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

TEST(ManPages, NameEachOtherUnderSeeAlso) {
    // The copy to std::string makes the test against other below compare text, not pointers.
    for (const std::string page : every_page) {
        const std::string see_also = see_also_section(page_text(page));
        ASSERT_FALSE(see_also.empty()) << page_path(page) << " has no SEE ALSO section";
        for (const std::string other : every_page) {
            if (other == page) continue;
            EXPECT_NE(see_also.find(".BR " + other + " (1)"), std::string::npos)
                << page_path(page) << " does not name " << other << "(1) under SEE ALSO";
        }
    }
}

TEST(ManPages, HeadNamesTheToolAndTheVersion) {
    for (const std::string page : every_page) {
        std::string title = page;
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // rfind with position 0 matches only at the very start, so the page of quilon-scan has to
        // begin with .TH QUILON-SCAN 1.
        EXPECT_EQ(page_text(page).rfind(".TH " + title + " 1 ", 0), 0u) << page_path(page);
        EXPECT_NE(page_text(page).find("\"quilon " QUILON_VERSION "\""), std::string::npos)
            << page_path(page) << " does not carry the version " QUILON_VERSION;
    }
}

}  // namespace
}  // namespace quilon::test
