// The limits of a server open to a network: request size, entry count, slow clients,
// bounded threads and queue; and answers to requests that cannot be predicted.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "serve_test_support.h"

namespace quilon::serve::test {
namespace {

// Starts real servers with small limits and checks the exact status and message a client gets when
// it goes past one. Requests are built as text by the helpers and sent either through an httplib
// client or through a raw connection, where a request has to be incomplete, oversized, chunked or
// slow. Most tests set the limits in the options before the test_server is made from them, and
// many try a value just inside the limit beside one beyond it. The later tests depend on time:
// they hold a server thread with an unfinished request, so their sleeps and time limits have to
// fit together.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Content-Length is taken from the body, so the request is complete as it stands. The blank line
// that ends the headers follows extra_headers directly, so each header given there must bring its
// own \r\n.
std::string post_request(std::string_view path, std::string_view body, std::string_view extra_headers = {}) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

// The text as a gzip file of two members, as concatenated .gz files are.
std::string gzip(const std::string& text) {
    std::string out;
    // For an odd length the second member gets the extra byte. A reader that stops at the end of
    // the first member loses half of the text.
    const std::size_t half = text.size() / 2;
    for (const std::string& member : {text.substr(0, half), text.substr(half)}) {
        z_stream stream{};
        // The 15 is zlib's largest window; adding 16 asks for a gzip header and trailer in place
        // of the zlib ones.
        deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // deflateBound needs the initialised stream. Room for the worst case lets the single
        // deflate call with Z_FINISH below take all of the member.
        std::string packed(deflateBound(&stream, member.size()), '\0');
        // zlib's next_in may be declared without const; deflate reads the input and does not
        // change it, so the cast is harmless.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
        stream.avail_in = static_cast<uInt>(member.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        deflate(&stream, Z_FINISH);
        // The buffer is cut from the bound to the bytes really written; left longer, it would put
        // zero bytes between the members.
        packed.resize(stream.total_out);
        deflateEnd(&stream);
        out += packed;
    }
    return out;
}

// Each entry has 28 residues, on which the residue limits below are reckoned, and takes 33 bytes
// for p0 to p9 and 34 for p10 to p99. The ids differ, and a count of 0 gives an empty string.
std::string proteins(std::size_t count) {
    std::string fasta;
    for (std::size_t k = 0; k < count; ++k) fasta += ">p" + std::to_string(k) + "\nMKVLAALLLLGGAVVLLIIAAFFLLWKK\n";
    return fasta;
}

TEST(ServeLimits, RefusesABodyAboveTheSizeLimitWith413) {
    serve_options options = test_options();
    options.limits.most_request_bytes = 1000;
    const test_server server(options);
    httplib::Client client = server.client();
    const httplib::Result within = client.Post("/api/predict", proteins(20), "text/plain");  // 680 bytes
    ASSERT_TRUE(within);
    EXPECT_EQ(within->status, 200);
    // The API and the page are separate paths, and the limit has to hold on both. Forty proteins
    // make 1,350 bytes.
    for (const std::string path : {"/api/predict", "/predict"}) {
        const std::string answer = raw_exchange(server.port(), post_request(path, proteins(40)));
        EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large") << path;
        EXPECT_NE(answer.find("larger than this server takes (1000 bytes)"), std::string::npos) << answer;
    }
}

// A chunked request carries no Content-Length, so the server can find the size only by counting
// what arrives.
TEST(ServeLimits, RefusesAChunkedBodyAboveTheSizeLimit) {
    serve_options options = test_options();
    options.limits.most_request_bytes = 1000;
    const test_server server(options);
    std::string request = "POST /api/predict HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Ten entries are 330 bytes, sent as "14a" in hexadecimal. Three chunks make 990 bytes, still
    // within the limit of 1000; the fourth brings 1,320 and crosses it.
    const std::string chunk = proteins(10);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    for (int k = 0; k < 4; ++k) request += std::string(size) + "\r\n" + chunk + "\r\n";
    // The chunk of size zero ends the body properly, so the refusal cannot be put down to a
    // request cut short.
    request += "0\r\n\r\n";
    EXPECT_EQ(status_line(raw_exchange(server.port(), request)), "HTTP/1.1 413 Payload Too Large");
}

TEST(ServeLimits, AnswersExpectContinueWith413BeforeTheBody) {
    serve_options options = test_options();
    options.limits.most_request_bytes = 1000;
    const test_server server(options);
    const raw_connection connection(server.port());
    // The body is announced but not sent: the server has to refuse on the Content-Length alone.
    // Had it first answered "100 Continue", that would be the status line found below.
    connection.send_text("POST /api/predict HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000000\r\n"
                         "Expect: 100-continue\r\n\r\n");
    EXPECT_EQ(status_line(connection.read_until_closed(std::chrono::seconds(10))), "HTTP/1.1 413 Payload Too Large");
}

TEST(ServeLimits, RefusesMoreEntriesThanTheLimitWith413) {
    serve_options options = test_options();
    options.limits.most_entries = 5;
    // The page has a lower limit than the API, so four proteins are too many for the page though
    // the API would take them. Both limits are tried at the last count allowed and at one more.
    options.limits.most_page_entries = 3;
    const test_server server(options);
    httplib::Client client = server.client();
    const httplib::Result five = client.Post("/api/predict", proteins(5), "text/plain");
    const httplib::Result six = client.Post("/api/predict", proteins(6), "text/plain");
    const httplib::Result page_three = client.Post("/predict", httplib::MultipartFormDataItems{{"sequence", proteins(3), "", ""}});
    const httplib::Result page_four = client.Post("/predict", httplib::MultipartFormDataItems{{"sequence", proteins(4), "", ""}});
    ASSERT_TRUE(five && six && page_three && page_four);
    EXPECT_EQ(five->status, 200);
    EXPECT_EQ(six->status, 413);
    // The API answers in plain text with the program's name in front; the page puts the same
    // sentence into its HTML.
    EXPECT_EQ(six->body, "quilon-serve: more than 5 proteins in one request; send fewer at a time, or use quilon-scan\n");
    EXPECT_EQ(page_three->status, 200);
    EXPECT_EQ(page_four->status, 413);
    EXPECT_NE(page_four->body.find(">More than 3 proteins in one request; send fewer at a time, or use quilon-scan.</p>"), std::string::npos);
    EXPECT_NE(page_four->body.find("<form"), std::string::npos) << "the form is shown again with the message";
}

TEST(ServeLimits, RefusesProteinsLongerThanTheLimitAndPagesBeyondTheirResiduesWith413) {
    serve_options options = test_options();
    // The first limit is for a single protein, the second for all proteins of a page together.
    // Each protein from proteins() has 28 residues: three make 84, within the page's 100, and four
    // make 112, beyond it, while none comes near 40.
    options.limits.most_residues = 40;
    options.limits.most_page_residues = 100;
    const test_server server(options);
    httplib::Client client = server.client();
    // The 41 residues are one more than allowed. The valid protein in front does not save the
    // request: it is refused as a whole, and the message names the entry at fault.
    const std::string long_one = proteins(1) + ">long\n" + std::string(41, 'L') + "\n";
    const httplib::Result api_long = client.Post("/api/predict", long_one, "text/plain");
    const httplib::Result api_many = client.Post("/api/predict", proteins(4), "text/plain");  // 112 residues
    const httplib::Result page_many = client.Post("/predict", httplib::MultipartFormDataItems{{"sequence", proteins(4), "", ""}});
    const httplib::Result page_three = client.Post("/predict", httplib::MultipartFormDataItems{{"sequence", proteins(3), "", ""}});
    ASSERT_TRUE(api_long && api_many && page_many && page_three);
    EXPECT_EQ(api_long->status, 413);
    EXPECT_EQ(api_long->body, "quilon-serve: protein 'long' has 41 residues; this server takes proteins of up to 40\n");
    EXPECT_EQ(api_many->status, 200) << "the API draws no plots";
    EXPECT_EQ(page_many->status, 413);
    EXPECT_NE(page_many->body.find("The proteins have 112 residues in all, more than the page draws (100)"), std::string::npos);
    EXPECT_EQ(page_three->status, 200);
}

// One request that must fail: query is empty or starts with its "?", and message is the text
// without the "quilon-serve: " and the newline that the test adds.
struct bad_request_case {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::string query;
    std::string body;
    std::string message;
};

class BadRequest : public testing::TestWithParam<bad_request_case> {};

// Each case starts a server of its own with the default test options, so no case can depend on
// what another one sent.
TEST_P(BadRequest, Gets400WithItsMessage) {
    const bad_request_case& c = GetParam();
    const test_server server;
    httplib::Client client = server.client();
    const httplib::Result answer = client.Post(("/api/predict" + c.query).c_str(), c.body, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->body, "quilon-serve: " + c.message + "\n");
}

// One entry with the id "a", valid by itself: in the cases with a query, only the query can be the
// reason for the refusal.
const std::string one_protein = ">a\nMKVLAALLLLGGAVVLLIIAAFFLLWKK\n";

// The helix bounds are tried just outside their range, at 10 and 41. "17x" must be refused, not
// read as 17. In BoundsCrossed both 30 and 20 are in range, so only the comparison of the two can
// fail. The broken gzip data is given with its length, 4, because it holds a zero byte at which a
// plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Serve, BadRequest,
    testing::Values(
        bad_request_case{"EmptyBody", "", "", "no sequence given: paste one, upload a file, or send FASTA as the request body"},
        bad_request_case{"BlankBody", "", " \n\r\n\t", "no sequence given: paste one, upload a file, or send FASTA as the request body"},
        bad_request_case{"EntryWithoutResidues", "", ">empty\n>also_empty\n12 34\n", "no protein with residues in the input"},
        bad_request_case{"BrokenGzipData", "", std::string("\x1f\x8b\x08\x00", 4) + "rest", "the gzip-compressed input is broken or cut short"},
        bad_request_case{"NoSequenceAtAll", "", "%PDF-1.4\n<< /Type /Catalog >>\n",
                         "the input is neither FASTA, EMBL/UniProt or GenBank entries nor a bare sequence (residue "
                         "letters, digits and blanks)"},
        bad_request_case{"UnknownFormat", "?format=xml", one_protein, "unknown format 'xml'"},
        bad_request_case{"UnknownMethod", "?method=guess", one_protein, "unknown method 'guess'"},
        bad_request_case{"ShortHelixBound", "?min_len=10", one_protein, "min_len must be a whole number from 11 to 40"},
        bad_request_case{"LongHelixBound", "?max_len=41", one_protein, "max_len must be a whole number from 11 to 40"},
        bad_request_case{"LengthNotANumber", "?min_len=17x", one_protein, "min_len must be a whole number from 11 to 40"},
        bad_request_case{"BoundsCrossed", "?min_len=30&max_len=20", one_protein, "min_len (30) is above max_len (20)"},
        bad_request_case{"SwitchNotUnderstood", "?signal_peptides=maybe", one_protein, "signal_peptides must be 1 or 0"}),
    [](const testing::TestParamInfo<bad_request_case>& info) { return info.param.name; });

TEST(ServeLimits, HoldsDecompressedInputToTheSizeLimit) {
    serve_options options = test_options();
    options.limits.most_request_bytes = 100000;
    const test_server server(options);
    httplib::Client client = server.client();
    const std::string within = proteins(100);  // 3,480 bytes
    // A run of 200,000 equal letters is twice the limit when unpacked, yet compresses to almost
    // nothing.
    const std::string beyond = ">long\n" + std::string(200000, 'A') + "\n";
    const std::string beyond_compressed = gzip(beyond);
    // Makes sure that the request itself is far below the limit of 100,000 bytes, so that the 413
    // can only come from counting the decompressed bytes.
    ASSERT_LT(beyond_compressed.size(), 1000U);
    const httplib::Result plain = client.Post("/api/predict?format=tsv", within, "text/plain");
    const httplib::Result compressed = client.Post("/api/predict?format=tsv", gzip(within), "application/gzip");
    const httplib::Result bomb = client.Post("/api/predict", beyond_compressed, "application/gzip");
    ASSERT_TRUE(plain && compressed && bomb);
    EXPECT_EQ(compressed->status, 200);
    // The gzip text has two members, so a body equal to that of the plain request shows that both
    // were read.
    EXPECT_EQ(compressed->body, plain->body);
    EXPECT_EQ(bomb->status, 413);
    EXPECT_EQ(bomb->body, "quilon-serve: the decompressed input is larger than this server takes (100000 bytes); send "
                          "fewer proteins at a time, or use quilon-scan\n");
    // The cut takes effect only while the compressed text is longer than 200 bytes. What has been
    // unpacked up to the cut must not be predicted as if it were the whole input.
    const std::string cut = gzip(within).substr(0, 200);
    const httplib::Result cut_short = client.Post("/api/predict", cut, "application/gzip");
    ASSERT_TRUE(cut_short);
    EXPECT_EQ(cut_short->status, 400);
    EXPECT_EQ(cut_short->body, "quilon-serve: the gzip-compressed input is broken or cut short\n");
}

TEST(ServeLimits, OffersNoSignalPeptidesWithoutTheirFile) {
    serve_options options = test_options();
    options.signal_model_file.clear();
    options.matrix_file = fixture_path("matrix/fixture.tab");  // no signal-peptide file beside it
    const test_server server(options);
    // The server still starts without the file; a null model is how the lack of one shows. The
    // checks below mean nothing unless this holds.
    ASSERT_EQ(server.models.signal, nullptr);
    httplib::Client client = server.client();
    // Asking for signal peptides must give an error, not an answer that silently leaves them out.
    const httplib::Result answer = client.Post("/api/predict?signal_peptides=1", one_protein, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->body, "quilon-serve: signal peptides cannot be searched: the server has no signal-peptide file\n");
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    // The form keeps the choice but disables it, so a user of the page cannot send the request
    // refused above.
    EXPECT_NE(page->body.find("value=\"1\" disabled>"), std::string::npos);
}

TEST(ServeLimits, AnswersOtherMethodsAndPathsWithTheirStatus) {
    const test_server server;
    httplib::Client client = server.client();
    // The path exists but takes POST only, so GET and PUT get 405 with an Allow header that says
    // so, while a path the server does not know gets 404.
    const httplib::Result get_api = client.Get("/api/predict");
    const httplib::Result unknown = client.Get("/nothing-here");
    const httplib::Result put = client.Put("/api/predict", one_protein, "text/plain");
    ASSERT_TRUE(get_api && unknown && put);
    EXPECT_EQ(get_api->status, 405);
    EXPECT_EQ(get_api->get_header_value("Allow"), "POST");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(put->status, 405);
    EXPECT_EQ(put->get_header_value("Allow"), "POST");
}

TEST(ServeLimits, RefusesAPortAnotherServerListensOn) {
    // This server must live to the end of the test, since it is what keeps the port taken.
    const test_server first;
    serve_options options = test_options();
    options.port = first.port();
    serve_models models;
    std::string error;
    // Loading the models is a step of its own and must succeed first, so that the error checked
    // below can only come from listening.
    ASSERT_TRUE(load_serve_models(options, models, error)) << error;
    running_server second;
    EXPECT_FALSE(start_server(options, models, second, error));
    EXPECT_EQ(error, "cannot listen on http://127.0.0.1:" + std::to_string(first.port()) +
                         "/ (is the port in use, or the address not one of this machine?)");
}

// ---- slow clients ------------------------------------------------------------------

serve_options slow_client_options() {
    serve_options options = test_options();
    // The whole request must arrive within 2 s, and no pause may exceed 1 s. They are kept apart
    // so that a test can stay within the idle limit and still run into the deadline.
    options.limits.request_seconds = 2;
    options.limits.idle_seconds = 1;
    return options;
}

TEST(ServeLimits, DropsAClientThatSendsNothing) {
    const test_server server(slow_client_options());
    const raw_connection connection(server.port());
    bool closed = false;
    // The 20 s are only a bound for the test, far above both limits. The connection must be closed
    // without any answer, as no request was begun.
    const std::string answer = connection.read_until_closed(std::chrono::seconds(20), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer, "");
}

TEST(ServeLimits, DropsAClientThatTricklesWithinTheIdleLimitAtTheDeadline) {
    const test_server server(slow_client_options());
    const raw_connection connection(server.port());
    // The request has 159 bytes; at one byte every 0.3 s it would take some 48 s, far beyond the
    // deadline of 2 s and the test's own bound of 20 s.
    const std::string request = post_request("/api/predict", proteins(2));
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    for (char byte : request) {
        if (!connection.send_text(std::string_view(&byte, 1))) break;
        // This read is both the pause between two bytes and the check for a close: it waits up to
        // 300 ms and sets closed if the server has hung up.
        connection.read_until_closed(std::chrono::milliseconds(300), &closed);  // well within the 1 s idle limit
        if (closed || std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    }
    EXPECT_TRUE(closed) << "a client sending one byte every 0.3 s must not hold a thread beyond the deadline";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ServeLimits, KeepsAnsweringAfterSlowClientsAreDropped) {
    serve_options options = slow_client_options();
    // With a single thread, a slow client that kept it would leave nothing to answer the request
    // below.
    options.threads = 1;
    const test_server server(options);
    {
        const raw_connection idle(server.port());
        // Only the request line is sent, so the server has begun a request whose headers do not
        // come to an end.
        idle.send_text("POST /api/predict HTTP/1.1\r\n");
        bool closed = false;
        idle.read_until_closed(std::chrono::seconds(20), &closed);
        EXPECT_TRUE(closed);
    }
    httplib::Client client = server.client();
    const httplib::Result answer = client.Post("/api/predict", one_protein, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// ---- threads and queue -------------------------------------------------------------

TEST(ServeLimits, Answers503WhenEveryThreadIsBusyAndTheQueueFull) {
    serve_options options = test_options();
    options.threads = 1;
    options.queue = 1;
    // Both limits are set well above the time the test needs, so the holding connection is not
    // dropped while the others are tried.
    options.limits.request_seconds = 30;
    options.limits.idle_seconds = 30;
    const test_server server(options);
    // One connection holds the thread, one waits; the third has no room.
    const raw_connection holding(server.port());
    // The blank line that ends the headers is missing, so the thread stays with this connection,
    // waiting for more.
    holding.send_text("POST /api/predict HTTP/1.1\r\nHost: localhost\r\n");
    // Gives the server time to hand this connection to its thread before the next one arrives; the
    // next pause does the same for the place in the queue. Without them the three connections
    // could be taken in another order.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const raw_connection waiting(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string refused = raw_exchange(server.port(), post_request("/api/predict", one_protein));
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    // Tells the client that the refusal is temporary and after how many seconds to try again.
    EXPECT_NE(refused.find("Retry-After: 5\r\n"), std::string::npos);
    EXPECT_NE(refused.find("quilon-serve is busy"), std::string::npos);
    // The waiting connection is answered once the thread is free.
    waiting.send_text(post_request("/api/predict?format=3line", one_protein));
    // Completes the held request with an empty body, which frees the thread.
    holding.send_text("Content-Length: 0\r\n\r\n");
    // The wait of 20 s is shorter than the 30 s limits, so the answer has to come because the held
    // request was finished, not because it timed out.
    const std::string answered = waiting.read_until_closed(std::chrono::seconds(20));
    EXPECT_EQ(status_line(answered), "HTTP/1.1 200 OK");
    EXPECT_NE(answered.find(">a | "), std::string::npos) << answered;
}

TEST(ServeLimits, AnswersWaitingConnections503WhenStopping) {
    serve_options options = test_options();
    options.threads = 1;
    // The queue has room, so the second connection is accepted and waits instead of being refused
    // at once as in the test above.
    options.queue = 4;
    // Limits how long the unfinished request can occupy the only thread, and with it how long
    // stopping the server may have to wait.
    options.limits.request_seconds = 3;
    // Held by a pointer so that the server can be destroyed in the middle of the test while both
    // client connections stay open.
    auto server = std::make_unique<test_server>(options);
    const raw_connection holding(server->port());
    holding.send_text("POST /api/predict HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const raw_connection waiting(server->port());
    // This request is complete and valid; only the stopping of the server can be the reason for
    // its 503.
    waiting.send_text(post_request("/api/predict", one_protein));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Destroys the server while one connection holds the thread and the other is still in the
    // queue.
    server.reset();
    // A waiting client must get a proper answer, not just a closed connection; the read comes
    // after the server is gone and finds what was sent before that.
    EXPECT_EQ(status_line(waiting.read_until_closed(std::chrono::seconds(20))), "HTTP/1.1 503 Service Unavailable");
}

}  // namespace
}  // namespace quilon::serve::test
