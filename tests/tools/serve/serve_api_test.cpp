// POST /api/predict answers what quilon-scan writes for the same proteins, byte for byte,
// however the proteins are sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "serve_test_support.h"
#include "support/run_binary.h"

namespace quilon::serve::test {
namespace {

// The ways in which post() can send the proteins: as the plain request body, as a text field of a
// multipart form, as a file in such a form, or in a URL-encoded form.
enum class sent_as { body, form_field, uploaded_file, url_encoded };

// One request and the scanner run it is compared with. Both post() and scanner_output() are driven
// by the same case, so the two sides cannot drift apart in format or switches.
struct api_case {
    // Becomes the last part of the test name, so it has to be unique and made of letters and
    // digits. Cases built inside a test leave it empty, as scanner_output() does not use it.
    std::string name;
    std::string fixture;  // under tests/fixtures, or examples/ when it starts so
    std::string format;
    bool signal_peptides;
    sent_as how;
};

// Examples are taken relative to the source tree and everything else relative to the fixture
// directory.
std::string input_path(const std::string& fixture) {
    return fixture.starts_with("examples/") ? source_path(fixture) : fixture_path(fixture);
}

// quilon-scan with the matrix method (named where the scanner has more than one).
quilon::test::run_result matrix_scan(std::vector<std::string> args, const std::filesystem::path& directory) {
    quilon::test::run_request request;
    request.program = QUILON_SCAN_BINARY;
    request.directory = directory;
    request.args = {"--method", "matrix"};
    request.args.insert(request.args.end(), args.begin(), args.end());
    quilon::test::run_result result = quilon::test::run_binary(request);
    // A scanner that does not know --method is run again without it. The retry needs both status 2
    // and a message naming the option, so any other failure goes back to the caller as it is.
    if (result.status == 2 && result.err.find("--method") != std::string::npos) {
        request.args = args;
        result = quilon::test::run_binary(request);
    }
    return result;
}

// Runs the scanner on the input of the case and returns its standard output, the text the server
// has to match.
std::string scanner_output(const api_case& c) {
    std::vector<std::string> args = {"--matrix", fixture_path("signal/matrix.tab"), "--format", c.format,
                                     input_path(c.fixture)};
    // The signal-peptide file is named outright here, so no search for it takes part in the
    // expected output.
    if (c.signal_peptides) args.insert(args.begin(), {"--signal-model", fixture_path("signal/signal_peptide.tab")});
    const quilon::test::temp_dir dir;
    const quilon::test::run_result result = matrix_scan(args, dir.path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// Sends the text in the way the case asks for. The settings travel in the query string, except for
// the URL-encoded form, which carries them in its body.
httplib::Result post(httplib::Client& client, const api_case& c, const std::string& text) {
    std::string query = "/api/predict?format=" + c.format;
    if (c.signal_peptides) query += "&signal_peptides=1";
    switch (c.how) {
        case sent_as::body: return client.Post(query.c_str(), text, "text/plain");
        // The empty file name makes this an ordinary form field; the uploaded file below has one
        // and goes under "file" instead of "sequence".
        case sent_as::form_field: return client.Post(query.c_str(), httplib::MultipartFormDataItems{{"sequence", text, "", ""}});
        case sent_as::uploaded_file:
            return client.Post(query.c_str(),
                               httplib::MultipartFormDataItems{{"file", text, "proteins.fasta", "application/octet-stream"}});
        case sent_as::url_encoded: {
            // The path has no query here, so the server has to read the format and the switch from
            // the form fields.
            httplib::Params params{{"sequence", text}, {"format", c.format}};
            if (c.signal_peptides) params.emplace("signal_peptides", "1");
            return client.Post("/api/predict", params);
        }
    }
    // Each enumerator returns inside the switch; this line gives the function a value on the path
    // behind it.
    return client.Post(query.c_str(), text, "text/plain");
}

class ApiAnswer : public testing::TestWithParam<api_case> {};

// Each case starts a server of its own, so no case depends on a request sent before it.
TEST_P(ApiAnswer, EqualsTheScannerOutput) {
    const api_case& c = GetParam();
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result answer = post(client, c, read_text_file(input_path(c.fixture)));
    // The result is empty when no answer came, and reading its status or body would then be
    // invalid.
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, scanner_output(c));
}

// The formats are gone through with and without signal peptides, then other kinds of input follow,
// and the last three cases vary the way of sending. A new row becomes a test of its own without
// further code.
const std::vector<api_case> api_cases = {
    {"JsonlOfTenProteins", "scan/proteins.fasta", "jsonl", false, sent_as::body},
    {"TsvOfTenProteins", "scan/proteins.fasta", "tsv", false, sent_as::body},
    {"Gff3OfTenProteins", "scan/proteins.fasta", "gff3", false, sent_as::body},
    {"ThreeLineOfTenProteins", "scan/proteins.fasta", "3line", false, sent_as::body},
    {"SummaryOfTenProteins", "scan/proteins.fasta", "summary", false, sent_as::body},
    {"SummaryWithSignalPeptides", "signal/proteins.fasta", "summary", true, sent_as::body},
    {"JsonlWithSignalPeptides", "signal/proteins.fasta", "jsonl", true, sent_as::body},
    {"TsvWithSignalPeptides", "signal/proteins.fasta", "tsv", true, sent_as::body},
    {"Gff3WithSignalPeptides", "signal/proteins.fasta", "gff3", true, sent_as::body},
    {"ThreeLineWithSignalPeptides", "signal/proteins.fasta", "3line", true, sent_as::body},
    {"UniProtEntries", "scan/proteins.embl", "jsonl", false, sent_as::body},
    {"GenBankEntries", "scan/proteins.gb", "tsv", false, sent_as::body},
    {"OneMembraneProtein", "examples/multi_helix.fasta", "jsonl", false, sent_as::body},
    {"FormField", "scan/proteins.fasta", "jsonl", false, sent_as::form_field},
    {"UploadedFile", "signal/proteins.fasta", "tsv", true, sent_as::uploaded_file},
    {"UrlEncodedForm", "examples/multi_helix.fasta", "gff3", false, sent_as::url_encoded},
};

// Names the tests by the case instead of by its index, so a failure shows which request it was.
INSTANTIATE_TEST_SUITE_P(Serve, ApiAnswer, testing::ValuesIn(api_cases),
                         [](const testing::TestParamInfo<api_case>& info) { return info.param.name; });

// The request names no format, so this fixes JSON lines as the default, together with the content
// type a client sees.
TEST(ServeApi, AnswersJsonLinesByDefault) {
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result answer = client.Post("/api/predict", read_text_file(fixture_path("scan/proteins.fasta")), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/x-ndjson; charset=utf-8");
    EXPECT_EQ(answer->body, scanner_output({"", "scan/proteins.fasta", "jsonl", false, sent_as::body}));
}

// ---- the learned model -------------------------------------------------------------

std::string learned_model() { return source_path("data/topology_model.txt"); }

// The usual test options plus a model file, which makes learned the default method of the server.
serve_options learned_options() {
    serve_options options = test_options();
    options.model_file = learned_model();
    return options;
}

// The counterpart of matrix_scan() for the learned method. It passes the same model file as
// learned_options(), since the two outputs can agree only if both sides use one model. The caller
// adds the format and the input.
quilon::test::run_result learned_scan(std::vector<std::string> args) {
    quilon::test::run_request request;
    request.program = QUILON_SCAN_BINARY;
    const quilon::test::temp_dir dir;
    request.directory = dir.path;
    // The matrix file is given as well, although the method is the learned one.
    request.args = {"--method", "learned", "--model", learned_model(), "--matrix", fixture_path("signal/matrix.tab")};
    request.args.insert(request.args.end(), args.begin(), args.end());
    return quilon::test::run_binary(request);
}

// The request names no method, so an equal answer shows that the server chose the learned one by
// itself.
TEST(ServeApiLearned, IsTheDefaultMethodAndEqualsTheScannerInEveryFormat) {
    const test_server server(learned_options());
    httplib::Client client = server.client();
    const std::string fasta = read_text_file(fixture_path("signal/proteins.fasta"));
    // The formats come from the program's own list, so a format added there is tested here without
    // a change.
    for (const output_format& format : output_formats()) {
        const quilon::test::run_result scanned = learned_scan({"--format", std::string(format.name), fixture_path("signal/proteins.fasta")});
        ASSERT_EQ(scanned.status, 0) << scanned.err;
        const httplib::Result answer = client.Post(("/api/predict?format=" + std::string(format.name)).c_str(), fasta, "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->body, scanned.out) << format.name;
    }
}

// The query parameter stands for the scanner's --probabilities. The format is left out of the
// request and given to the scanner as jsonl, the server's default.
TEST(ServeApiLearned, GivesTheProbabilitiesOnRequest) {
    const test_server server(learned_options());
    httplib::Client client = server.client();
    const quilon::test::run_result scanned = learned_scan({"--format", "jsonl", "--probabilities", fixture_path("scan/proteins.fasta")});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const httplib::Result answer = client.Post("/api/predict?probabilities=1",
                                               read_text_file(fixture_path("scan/proteins.fasta")), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, scanned.out);
}

// A server with a model loaded must still answer with the matrix method when asked, and give the
// same text as the matrix scanner, signal peptides included.
TEST(ServeApiLearned, LeavesTheMatrixMethodOnRequest) {
    const test_server server(learned_options());
    httplib::Client client = server.client();
    const httplib::Result answer = client.Post("/api/predict?method=matrix&format=tsv&signal_peptides=1",
                                               read_text_file(fixture_path("signal/proteins.fasta")), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, scanner_output({"", "signal/proteins.fasta", "tsv", true, sent_as::body}));
}

// Loads the models directly, without a server. A model file that was named must not be passed over
// in silence: loading fails and the message contains the file name.
TEST(ServeApiLearned, RefusesAModelFileNamedButMissing) {
    serve_options options = test_options();
    options.model_file = fixture_path("no_such_model.txt");
    serve_models models;
    std::string error;
    EXPECT_FALSE(load_serve_models(options, models, error));
    EXPECT_NE(error.find("no_such_model.txt"), std::string::npos) << error;
}

TEST(ServeApi, RenamesRepeatedIdsInGff3AsTheScannerDoes) {
    const test_server server;
    httplib::Client client = server.client();
    const std::string one = read_text_file(source_path("examples/multi_helix.fasta"));
    // The same protein comes three times. The record in between has an id ending in "-2", so a
    // repeat renamed by a counted suffix could meet an id that is already in the input.
    const std::string repeated = one + one + ">1kqf_C|P0AEK7|FDNI_ECOLI-2\nMKVLAALLLLGGAVVLLIIAAFFLLWKK\n" + one;
    const quilon::test::temp_dir dir;
    quilon::test::write_file(dir.path / "repeated.fasta", repeated);
    // The scanner runs in the temporary directory, where the bare file name leads to the text that
    // is posted below.
    const quilon::test::run_result scanned =
        matrix_scan({"--matrix", fixture_path("signal/matrix.tab"), "--format", "gff3", "repeated.fasta"}, dir.path);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    // Makes sure that the input does lead to renaming; without it, two equal outputs would say
    // nothing about repeated ids.
    ASSERT_NE(scanned.out.find("# repeated seqid"), std::string::npos);
    const httplib::Result answer = client.Post("/api/predict?format=gff3", repeated, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, scanned.out);
}

TEST(ServeApi, TakesABareSequenceAsOneProtein) {
    const test_server server;
    httplib::Client client = server.client();
    const std::string fasta = read_text_file(source_path("examples/multi_helix.fasta"));
    // Cuts off the header line and keeps the residues with their line breaks.
    const std::string bare = fasta.substr(fasta.find('\n') + 1);
    // The header put back here shows which name a bare sequence is expected to get: "sequence".
    const httplib::Result as_fasta = client.Post("/api/predict?format=tsv", ">sequence\n" + bare, "text/plain");
    const httplib::Result as_bare = client.Post("/api/predict?format=tsv", bare, "text/plain");
    ASSERT_TRUE(as_fasta && as_bare);
    EXPECT_EQ(as_bare->status, 200);
    EXPECT_EQ(as_bare->body, as_fasta->body);
    // The start of the first helix row: the id, a length of 217 residues and helix number 1. This
    // rules out two answers that are equal but empty.
    EXPECT_NE(as_bare->body.find("sequence\t217\t1\t"), std::string::npos) << as_bare->body;
}

// The lengths sent in the query have to come back in the JSON answer, which reports the limits it
// was made with.
TEST(ServeApi, HelixLengthsReachThePrediction) {
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result answer = client.Post("/api/predict?min_len=20&max_len=30",
                                               read_text_file(source_path("examples/multi_helix.fasta")), "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("\"min_len\":20,\"max_len\":30"), std::string::npos) << answer->body;
}

}  // namespace
}  // namespace quilon::serve::test
