// The page: what it shows of a prediction, that every text from a request or an input is
// escaped, and that nothing but the page's own assets is served.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "page.h"
#include "serve_test_support.h"
#include "support/run_binary.h"

namespace quilon::serve::test {
namespace {

// Counts occurrences that do not overlap, as each search starts behind the last match. The part
// must not be empty: the search would then find the same place again and never end.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Posts the form as a browser does, as multipart data. The options are taken by value, so the
// sequence can be appended to them without touching the caller's list.
httplib::Result post_page(httplib::Client& client, const std::string& fasta,
                          httplib::MultipartFormDataItems options = {}) {
    options.push_back({"sequence", fasta, "", ""});
    return client.Post("/predict", options);
}

TEST(ServePage, ShowsTheFormWithTheScannerOptions) {
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The parts are compared as exact text, so the order of attributes in the page counts. This
    // server has no learned model, which is why the matrix method is the selected one.
    for (std::string_view part : {"<textarea id=\"sequence\" name=\"sequence\"", "<input type=\"file\" id=\"file\" name=\"file\">",
                                  "<option value=\"matrix\" selected>", "name=\"min_len\" min=\"11\" max=\"40\" value=\"17\"",
                                  "name=\"max_len\" min=\"11\" max=\"40\" value=\"35\"", "name=\"signal_peptides\" value=\"1\">",
                                  "<link rel=\"stylesheet\" href=\"/quilon.css\">", "<script src=\"/quilon.js\"></script>"})
        EXPECT_NE(page->body.find(part), std::string::npos) << part;
    EXPECT_EQ(page->body.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
}

TEST(ServePage, ShowsEveryProteinWithPlotTableAndDownloads) {
    const test_server server;
    httplib::Client client = server.client();
    const std::string fasta = read_text_file(fixture_path("signal/proteins.fasta"));
    const httplib::Result page = post_page(client, fasta, {{"signal_peptides", "1", "", ""}});
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    // The fixture holds ten proteins, so each piece the page repeats per protein must occur ten
    // times.
    EXPECT_EQ(count_of(html, "<article class=\"protein\""), 10U);
    EXPECT_EQ(count_of(html, "<svg xmlns=\"http://www.w3.org/2000/svg\""), 10U);
    EXPECT_EQ(count_of(html, "<?xml"), 0U) << "inline plots carry no XML declaration";
    EXPECT_EQ(count_of(html, "class=\"svg-download\""), 10U);
    EXPECT_NE(html.find("<table class=\"overview\">"), std::string::npos);
    EXPECT_NE(html.find("10 proteins, helix lengths 17&ndash;35, matrix method, signal peptides searched"), std::string::npos);
    EXPECT_NE(html.find("Signal peptide residues 1&ndash;29, cleaved after residue 29"), std::string::npos);
    EXPECT_EQ(html.find("The program&rsquo;s full report"), std::string::npos) << "only for a single protein";
    // Each download holds what the API answers for the same request.
    for (const output_format& format : output_formats()) {
        // The API gets the same input and the same signal-peptide setting as the page. With a
        // different setting the encoded bytes could not match.
        const httplib::Result api = client.Post(("/api/predict?signal_peptides=1&format=" + std::string(format.name)).c_str(),
                                                fasta, "text/plain");
        ASSERT_TRUE(api);
        // The whole download is carried in the link as base64, so comparing the link compares
        // every byte of the file the user would save.
        const std::string link = "download=\"quilon." + std::string(format.extension) +
                                 "\" href=\"data:text/plain;charset=utf-8;base64," + base64(api->body) + "\"";
        EXPECT_NE(html.find(link), std::string::npos) << format.name;
    }
}

TEST(ServePage, ShowsTheProgramReportForASingleProtein) {
    const test_server server;
    httplib::Client client = server.client();
    // The lengths are sent although they equal the defaults, as the form sends them too.
    const httplib::Result page = post_page(client, read_text_file(fixture_path("golden/pgpb_ecoli.fasta")),
                                           {{"min_len", "17", "", ""}, {"max_len", "35", "", ""}});
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    // The program's own HTML report of the same protein, with the same matrix.
    quilon::test::run_request request;
    const quilon::test::temp_dir dir;
    request.program = QUILON_BINARY;
    // The program runs in the temporary directory, so the short names of the copied files are
    // found there.
    request.directory = dir.path;
    // The program ends a file name at its first '-', so the files are copied beside it.
    quilon::test::write_file(dir.path / "in.fasta", read_text_file(fixture_path("golden/pgpb_ecoli.fasta")));
    quilon::test::write_file(dir.path / "matrix.tab", read_text_file(fixture_path("signal/matrix.tab")));
    // With no name after "-out=" the report goes to standard output, where run_binary collects it.
    request.args = {"-def", "-html", "-in=in.fasta", "-out="};
    const quilon::test::run_result program = quilon::test::run_binary(request);
    ASSERT_EQ(program.status, 0);
    // The report must stand in the page unchanged from its first byte to its last, so any edit to
    // it on the way fails here.
    EXPECT_NE(page->body.find("<div class=\"report-body\">\n" + program.out + "</div>"), std::string::npos);
}

TEST(ServePage, ShowsTheLearnedModelsProbabilitiesAndConfidences) {
    serve_options options = test_options();
    // With this file the server offers two methods. The learned one becomes the selected choice
    // and the matrix one stays available.
    options.model_file = source_path("data/topology_model.txt");
    const test_server server(options);
    httplib::Client client = server.client();
    const httplib::Result form = client.Get("/");
    ASSERT_TRUE(form);
    EXPECT_NE(form->body.find("<option value=\"learned\" selected>"), std::string::npos);
    EXPECT_NE(form->body.find("<option value=\"matrix\">"), std::string::npos);
    const httplib::Result page = post_page(client, read_text_file(fixture_path("scan/proteins.fasta")));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    // The heading closes right after the method. For the matrix method it goes on with helix
    // lengths, which are not shown for this one.
    EXPECT_NE(page->body.find("10 proteins, learned method</h2>"), std::string::npos);
    EXPECT_NE(page->body.find("The learned model&rsquo;s probabilities of every residue"), std::string::npos);
    EXPECT_EQ(page->body.find("preferred)."), std::string::npos) << "the learned model weighs no two models";
    const httplib::Result api = client.Post("/api/predict?format=summary", read_text_file(fixture_path("scan/proteins.fasta")),
                                            "text/plain");
    ASSERT_TRUE(api);
    EXPECT_NE(page->body.find("base64," + base64(api->body) + "\""), std::string::npos)
        << "the downloads are those of the API, without probabilities";
}

TEST(ServePage, EscapesIdsAndDescriptionsEverywhere) {
    const test_server server;
    httplib::Client client = server.client();
    // Markup is placed both in ids and in descriptions, which are separated by the first blank.
    // The second id writes '/' where a tag would have blanks, so that a complete tag fits into an
    // id. Its "&amp;" must come out as "&amp;amp;", since the reader has to see what the input
    // said.
    const std::string fasta =
        "><script>alert(1)</script> \"><img src=x onerror=alert(2)>\nMKVLAALLLLGGAVVLLIIAAFFLLWKKMKV\n"
        ">\"><img/src=x/onerror=alert(3)> <b onmouseover='alert(4)'>&amp;\nMKVLAALLLLGGAVVLLIIAAFFLLWKKMKV\n";
    const httplib::Result page = post_page(client, fasta);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    for (std::string_view raw : {"<script>alert", "<img", "<b onmouseover", "'alert(4)'"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    for (std::string_view escaped : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;",
                                     "&lt;b onmouseover=&apos;alert(4)&apos;&gt;&amp;amp;"})
        EXPECT_NE(html.find(escaped), std::string::npos) << escaped;
    // Counting also catches script tags in forms that the list of raw strings above does not name.
    EXPECT_EQ(count_of(html, "<script"), 1U) << "only the page's own script";
}

TEST(ServePage, EscapesWhatItEchoesOfARequest) {
    const test_server server;
    httplib::Client client = server.client();
    // Both texts come back in the answer: the unknown method in the message and the sequence in
    // the form, so that the user can correct it. The pasted text tries to end the text area early.
    const httplib::Result page = post_page(client, "</textarea><script>alert(1)</script>",
                                           {{"method", "<script>alert(2)</script>", "", ""}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400);
    EXPECT_EQ(count_of(page->body, "<script"), 1U);
    // The one closing tag is the page's own. A second would mean that pasted text had left the
    // text area and become part of the page.
    EXPECT_EQ(count_of(page->body, "</textarea>"), 1U);
    EXPECT_NE(page->body.find("Unknown method &apos;&lt;script&gt;alert(2)&lt;/script&gt;&apos;"), std::string::npos);
    EXPECT_NE(page->body.find("&lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt;</textarea>"), std::string::npos);
}

TEST(ServePage, SendsHeadersThatKeepThePageToItsOwnAssets) {
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    // Compared as a whole, so any change to the policy has to be made here too. Everything is
    // forbidden first and then allowed piece by piece; data: is granted to images alone, and no
    // script written into the page itself may run.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self' data:; form-action 'self'; "
              "base-uri 'none'; frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST(ServePage, ServesItsAssetsAsTheyAreInTheSource) {
    const test_server server;
    httplib::Client client = server.client();
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"quilon.css", "text/css; charset=utf-8"}, {"quilon.js", "text/javascript; charset=utf-8"}}) {
        const httplib::Result asset = client.Get(("/" + path).c_str());
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->status, 200);
        EXPECT_EQ(asset->get_header_value("Content-Type"), type);
        // Reads the file from the source tree at test time, so the test follows changes to the
        // assets without being edited.
        EXPECT_EQ(asset->body, read_text_file(source_path("tools/serve/assets/" + path)));
    }
}

// The parameter is the path as it stands in the request line.
class PathOutsideTheAssets : public testing::TestWithParam<std::string> {};

TEST_P(PathOutsideTheAssets, IsNotFound) {
    const test_server server;
    // Sent over a raw socket so that the path arrives exactly as written. A client library might
    // encode it or shorten the dots, and the server would then be asked for something else.
    const std::string answer = raw_exchange(server.port(), "GET " + GetParam() + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found") << GetParam();
    // Each text is typical of a file that the paths aim at, such as the password file or the build
    // script. The check adds to the 404, as an error answer could still carry a file in its body.
    for (std::string_view leaked : {"root:", "cmake_minimum_required", "#include", "quilon_signal_peptide_model"})
        EXPECT_EQ(answer.find(leaked), std::string::npos) << GetParam();
}

// The cases climb with plain dots, with encoded dots and with encoded slashes, start from an
// existing asset, double the slash, or put an encoded zero byte after an asset's name. Others ask
// for files of the project by name, or add something to an asset's path, which must match exactly.
INSTANTIATE_TEST_SUITE_P(Serve, PathOutsideTheAssets,
                         testing::Values("/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                                         "/..%2f..%2f..%2fetc%2fpasswd", "/quilon.css/../../../../etc/passwd",
                                         "//etc/passwd", "/etc/passwd", "/assets/quilon.css", "/tools/serve/main.cpp",
                                         "/CMakeLists.txt", "/data/matrix.tab", "/quilon.css%00.txt", "/quilon.css/",
                                         "/./quilon.js/..", "/%2fetc%2fpasswd", "/....//....//etc/passwd",
                                         "/signal_peptide.tab", "/matrix.tab"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // The index keeps the names unique once the punctuation is gone:
                             // "/etc/passwd" becomes "5_etc_passwd".
                             std::string name = std::to_string(info.index);
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The lengths from 0 to 4 cover each kind of padding. The last case has an explicit length because
// of its zero byte, and its six-bit groups 63, 48, 3 and 62 give '/', 'w', 'D' and '+', so both
// special characters of the standard alphabet are tested.
TEST(ServePageText, Base64) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("foob"), "Zm9vYg==");
    EXPECT_EQ(base64(std::string("\xff\x00\xfe", 3)), "/wD+");
}

// Both kinds of quotes are escaped, so the text can also stand inside an attribute. The two bytes
// of a valid UTF-8 letter pass unchanged, while a byte that is not UTF-8 and a control character
// each become one '?'.
TEST(ServePageText, HtmlText) {
    EXPECT_EQ(html_text("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");
    EXPECT_EQ(html_text("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(html_text("\xff\x01"), "??");
}

}  // namespace
}  // namespace quilon::serve::test
