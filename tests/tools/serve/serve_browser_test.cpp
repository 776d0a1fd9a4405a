// The page in a real browser: headless Chromium posts the form and the page it gets
// shows the plot, the helix table and the program's report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "page.h"
#include "serve_test_support.h"
#include "support/run_binary.h"

namespace quilon::serve::test {
namespace {

// Goes through the directories in the order of PATH and tries each name in each of them, so an
// earlier directory counts for more than an earlier name.
std::optional<std::string> find_on_path(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        for (const std::string& name : names) {
            // An empty entry in PATH means the current directory: in "/usr/bin::/bin" the middle
            // one becomes ".".
            const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
    }
    return std::nullopt;
}

// A page of the browser's own that posts the form to the server as soon as it is loaded.
std::string posting_page(int port, const std::string& fasta) {
    // The sequence is passed through html_text() because a FASTA header begins with ">" and may
    // hold other characters that mean something in HTML. The port is put into the address, as it
    // is known only once the server runs.
    return "<!DOCTYPE html><html><body><form method=\"post\" action=\"http://127.0.0.1:" + std::to_string(port) +
           "/predict\" enctype=\"multipart/form-data\"><textarea name=\"sequence\">" + html_text(fasta) +
           "</textarea><input name=\"min_len\" value=\"17\"><input name=\"max_len\" value=\"35\"></form>"
           "<script>document.forms[0].submit()</script></body></html>";
}

// Counts matches that do not overlap, going on behind each one. The part must not be empty, or the
// search would stay at the same place for ever.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(ServeBrowser, ShowsThePlotAndTheTableAfterAFormPost) {
    const std::optional<std::string> chromium = find_on_path({"chromium", "chromium-browser"});
    if (!chromium) GTEST_SKIP() << "chromium is not installed (Debian package chromium); the page is not tried in a browser";
    const test_server server;
    const quilon::test::temp_dir dir;
    const std::filesystem::path page = dir.path / "post.html";
    // The server has to be up before this page is written, since its port is part of the page.
    quilon::test::write_file(page, posting_page(server.port(), read_text_file(source_path("examples/multi_helix.fasta"))));

    quilon::test::run_request request;
    request.program = *chromium;
    request.directory = dir.path;
    // Home and profile both lie in the temporary directory, so the run neither reads nor changes
    // the user's own browser settings.
    request.env = {"HOME=" + dir.path.string()};
    // The page is printed as it stands after scripts have run. The virtual time budget, in
    // milliseconds, leaves room for the form to be sent and the answer to load before that.
    request.args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--user-data-dir=" + (dir.path / "profile").string(),
                    "--virtual-time-budget=10000", "--dump-dom", "file://" + page.string()};
    if (::geteuid() == 0) request.args.insert(request.args.begin(), "--no-sandbox");  // root has no sandbox
    const quilon::test::run_result result = quilon::test::run_binary(request);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string& dom = result.out;

    EXPECT_NE(dom.find("<title>Quilon: transmembrane helices</title>"), std::string::npos) << dom.substr(0, 2000);
    // Exactly one plot: a second would mean that it was drawn twice.
    EXPECT_EQ(count_of(dom, "<svg xmlns=\"http://www.w3.org/2000/svg\""), 1U);
    EXPECT_NE(dom.find("class=\"io-curve\""), std::string::npos);
    EXPECT_NE(dom.find("<table class=\"helices\">"), std::string::npos);
    // Helix 1 runs from residue 19 to 36, both included, which makes 36 - 19 + 1 = 18 residues.
    EXPECT_NE(dom.find("<tr><td>1</td><td>19</td><td>36</td><td>18</td><td>in → out</td>"), std::string::npos);
    EXPECT_EQ(count_of(dom, "<tr><td>"), 4U) << "four helices";
    EXPECT_NE(dom.find("4 transmembrane helices, N-terminus inside"), std::string::npos);
    EXPECT_NE(dom.find("<h2> 1.) Possible transmembrane helices </h2>"), std::string::npos);
    // One download for each format the program can write, counted from its own list.
    EXPECT_EQ(count_of(dom, "class=\"download\""), output_formats().size());
}

}  // namespace
}  // namespace quilon::serve::test
