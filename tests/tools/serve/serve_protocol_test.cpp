// How the server reads HTTP/1.1: where a request body ends (Content-Length and
// Transfer-Encoding), the methods each address takes, and the answer to a client that runs
// out of time.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "request_framing.h"
#include "serve_test_support.h"

namespace quilon::serve::test {
namespace {

// Checks request framing first on header fields alone, through check_framing and
// normalise_framing, then over a real connection to a test_server. The parameterised suites share
// one pattern: a struct holds a case, the TEST_P body reads it with GetParam, and the case's name
// or method and path become the test name. The tests that need exact bytes on the wire send them
// through raw_exchange or raw_connection and cut up the answer with status_line and body_of, while
// the method tests go through an httplib client. Tests that talk to a server start their own, so
// no case depends on the connections or limits of another.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Takes what follows the first blank line, skipping its four bytes; an answer without a blank line
// gives an empty body. An interim 100 Continue ends in a blank line too, so it has to be removed
// from the answer before this is called.
std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

const std::string one_protein = ">a\nMKVLAALLLLGGAVVLLIIAAFFLLWKK\n";  // 30 bytes

// ---- framing: the fields alone ---------------------------------------------------

struct framing_case {
    std::string name;
    // Fields repeated under one name stay separate entries here, which lets a case give
    // Content-Length twice.
    httplib::Headers headers;
    // A 200 means only that the framing is accepted, and goes with an empty message; no request
    // has been answered at this point.
    int status;
    std::string message;
};

// The Serve prefix given at instantiation keeps this parameterised suite apart from the plain TEST
// of the same suite name below, which uses a different fixture class.
class Framing : public testing::TestWithParam<framing_case> {};

// Passes the fields straight to check_framing, with no server or body involved. The message is
// compared in full, so a change of wording there has to be made in these tables as well.
TEST_P(Framing, IsCheckedBeforeTheBodyIsRead) {
    const framing_check check = check_framing(GetParam().headers);
    EXPECT_EQ(check.status, GetParam().status);
    EXPECT_EQ(check.message, GetParam().message);
}

// Ends in a space because the cases append the two values, as in "(5 and 26)".
const std::string differ = "the request gives Content-Length values that differ ";
const std::string not_chunked_last =
    "the length of the request body cannot be told: its Transfer-Encoding does not end in chunked";

// Lengths are compared as numbers, so 026 agrees with 26, and a comma list counts like repeated
// fields. Only plain digits pass: 0x1a is refused although it would be 26 in hexadecimal. For
// Transfer-Encoding the last coding decides first: "chunked, gzip" is a 400 because the end of the
// body is unknown, while "gzip, chunked" has a findable end and gets a 501 that names the coding
// the server does not decode.
INSTANTIATE_TEST_SUITE_P(
    Serve, Framing,
    testing::Values(
        framing_case{"NoField", {{"Host", "x"}}, 200, ""},
        framing_case{"OneLength", {{"Content-Length", "26"}}, 200, ""},
        framing_case{"LengthRepeated", {{"Content-Length", "26"}, {"content-length", "26"}}, 200, ""},
        framing_case{"LengthListedTwice", {{"Content-Length", "26, 26"}}, 200, ""},
        framing_case{"LeadingZeros", {{"Content-Length", "026"}, {"Content-Length", "26"}}, 200, ""},
        framing_case{"LengthsDiffer", {{"Content-Length", "5"}, {"Content-Length", "26"}}, 400, differ + "(5 and 26)"},
        framing_case{"ListedLengthsDiffer", {{"Content-Length", "26,5"}}, 400, differ + "(26 and 5)"},
        framing_case{"Negative", {{"Content-Length", "-5"}}, 400, "the Content-Length '-5' is not a number of bytes"},
        framing_case{"Signed", {{"Content-Length", "+5"}}, 400, "the Content-Length '+5' is not a number of bytes"},
        framing_case{"TrailingText", {{"Content-Length", "26abc"}}, 400,
                     "the Content-Length '26abc' is not a number of bytes"},
        framing_case{"Hexadecimal", {{"Content-Length", "0x1a"}}, 400, "the Content-Length '0x1a' is not a number of bytes"},
        framing_case{"Blank", {{"Content-Length", " , "}}, 400, "the Content-Length is empty"},
        framing_case{"Chunked", {{"Transfer-Encoding", "chunked"}}, 200, ""},
        framing_case{"ChunkedCapitalised", {{"Transfer-Encoding", "Chunked"}}, 200, ""},
        framing_case{"ChunkedWithLength", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "26"}}, 400,
                     "the request gives both Content-Length and Transfer-Encoding"},
        framing_case{"CodingBeforeChunked", {{"Transfer-Encoding", "gzip, chunked"}}, 501,
                     "the transfer coding 'gzip' is not supported; send the body as it is, with Content-Length or chunked"},
        framing_case{"CodingInAFieldBefore", {{"Transfer-Encoding", "deflate"}, {"Transfer-Encoding", "chunked"}}, 501,
                     "the transfer coding 'deflate' is not supported; send the body as it is, with Content-Length or "
                     "chunked"},
        framing_case{"NotEndingInChunked", {{"Transfer-Encoding", "chunked, gzip"}}, 400, not_chunked_last},
        framing_case{"OnlyAnotherCoding", {{"Transfer-Encoding", "gzip"}}, 400, not_chunked_last},
        framing_case{"ChunkedTwice", {{"Transfer-Encoding", "chunked, chunked"}}, 400,
                     "the request body is chunked more than once"}),
    [](const testing::TestParamInfo<framing_case>& info) { return info.param.name; });

// Copies the fields into plain string pairs, so that a comparison covers the exact spelling of
// names and values as well as their number. A name left as "transfer-encoding" would then fail,
// though a header lookup ignores case.
std::vector<std::pair<std::string, std::string>> fields_of(const httplib::Headers& headers) {
    return {headers.begin(), headers.end()};
}

TEST(Framing, IsPutInTheOneFormTheLibraryReads) {
    httplib::Headers none{{"Host", "x"}};
    normalise_framing(none);
    EXPECT_EQ(none.find("Content-Length")->second, "0") << "a request with neither field has no body";

    // Across both fields the list has an empty element and three times 26; the empty one is
    // dropped and the equal ones collapse into a single field.
    httplib::Headers listed{{"Content-Length", ", 26, 26"}, {"Content-Length", "26"}};
    normalise_framing(listed);
    EXPECT_EQ(fields_of(listed), (std::vector<std::pair<std::string, std::string>>{{"Content-Length", "26"}}));

    // The empty field and the trailing comma add only empty elements, which leaves one coding.
    // Both the field name and the value come out in the one spelling expected.
    httplib::Headers chunked{{"transfer-encoding", ""}, {"Transfer-Encoding", " Chunked,"}};
    normalise_framing(chunked);
    EXPECT_EQ(fields_of(chunked), (std::vector<std::pair<std::string, std::string>>{{"Transfer-Encoding", "chunked"}}));

    // Kept const as the picture from before the call, since normalise_framing changes its argument
    // in place.
    const httplib::Headers refused_fields{{"Content-Length", "5"}, {"Content-Length", "26"}};
    httplib::Headers refused = refused_fields;
    normalise_framing(refused);
    EXPECT_EQ(fields_of(refused), fields_of(refused_fields)) << "what is refused is left for the refusal";
}

// ---- framing: whole requests ------------------------------------------------------

struct framed_request {
    std::string name;
    // Each field needs its own \r\n, because the test adds just the blank line after them. An
    // empty string sends neither length field.
    std::string fields;  // the header fields that say how long the body is
    std::string body;
    std::string status_line;
    // Compared as a prefix, so a case can stop before the part of the answer that it does not pin
    // down, such as what follows ">a | " in a prediction.
    std::string answer;  // the start of the answer's body
};

class FramedRequest : public testing::TestWithParam<framed_request> {};

// Writes the request by hand so that contradictory or malformed fields reach the server exactly as
// given.
TEST_P(FramedRequest, IsAnsweredAsItsFieldsSay) {
    const framed_request& c = GetParam();
    const test_server server;
    const std::string answer = raw_exchange(
        server.port(), "POST /api/predict?format=3line HTTP/1.1\r\nHost: localhost\r\n" + c.fields + "\r\n" + c.body);
    EXPECT_EQ(status_line(answer), c.status_line);
    // The cut does not fail on a body shorter than expected; the comparison then does, and the
    // whole answer is printed.
    EXPECT_EQ(body_of(answer).substr(0, c.answer.size()), c.answer) << answer;
}

const std::string chunked_protein = "1e\r\n" + one_protein + "\r\n0\r\n\r\n";

// These repeat the main framing verdicts end to end, where a refusal gains the "quilon-serve: "
// prefix and a reason phrase. 030 again counts as 30. A length of digits only that is too large
// for a 64-bit integer is still a number, so it is answered as too large with 413 and not as
// malformed with 400.
INSTANTIATE_TEST_SUITE_P(
    Serve, FramedRequest,
    testing::Values(
        framed_request{"Length", "Content-Length: 30\r\n", one_protein, "HTTP/1.1 200 OK", ">a | "},
        framed_request{"LengthRepeated", "Content-Length: 30\r\nContent-Length: 30, 030\r\n", one_protein,
                       "HTTP/1.1 200 OK", ">a | "},
        framed_request{"LengthsDiffer", "Content-Length: 5\r\nContent-Length: 30\r\n", one_protein,
                       "HTTP/1.1 400 Bad Request",
                       "quilon-serve: the request gives Content-Length values that differ (5 and 30)\n"},
        framed_request{"NegativeLength", "Content-Length: -5\r\n", one_protein, "HTTP/1.1 400 Bad Request",
                       "quilon-serve: the Content-Length '-5' is not a number of bytes\n"},
        framed_request{"LengthBeyondEveryNumber", "Content-Length: 99999999999999999999999\r\n", one_protein,
                       "HTTP/1.1 413 Payload Too Large", "quilon-serve: the request is larger than this server takes"},
        framed_request{"Chunked", "Transfer-Encoding: chunked\r\n", chunked_protein, "HTTP/1.1 200 OK", ">a | "},
        framed_request{"ChunkedInAnotherSpelling", "Transfer-Encoding: Chunked,\r\n", chunked_protein,
                       "HTTP/1.1 200 OK", ">a | "},
        framed_request{"ChunkedWithLength", "Transfer-Encoding: chunked\r\nContent-Length: 30\r\n", chunked_protein,
                       "HTTP/1.1 400 Bad Request",
                       "quilon-serve: the request gives both Content-Length and Transfer-Encoding\n"},
        framed_request{"CodingNotDecoded", "Transfer-Encoding: gzip, chunked\r\n", chunked_protein,
                       "HTTP/1.1 501 Not Implemented", "quilon-serve: the transfer coding 'gzip' is not supported"},
        framed_request{"CodingNotChunked", "Transfer-Encoding: gzip\r\n", one_protein, "HTTP/1.1 400 Bad Request",
                       "quilon-serve: " + not_chunked_last + "\n"},
        // No length and no chunks: HTTP/1.1 gives the request no body, so the answer comes
        // at once instead of after the client closes or the idle timeout.
        framed_request{"NeitherField", "", "", "HTTP/1.1 400 Bad Request", "quilon-serve: no sequence given"}),
    [](const testing::TestParamInfo<framed_request>& info) { return info.param.name; });

// The body is never sent, so the answer must come from the fields alone. An interim 100 Continue
// would be the first status line read and would fail the comparison.
TEST(FramedRequest, WithExpectContinueIsRefusedBeforeItsBodyIsSent) {
    const test_server server;
    const raw_connection connection(server.port());
    connection.send_text("POST /api/predict HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nContent-Length: 30\r\n"
                         "Expect: 100-continue\r\n\r\n");
    EXPECT_EQ(status_line(connection.read_until_closed(std::chrono::seconds(10))), "HTTP/1.1 400 Bad Request");
}

// ---- methods ----------------------------------------------------------------------

struct method_case {
    std::string method;
    std::string path;
    int status;
    // Left empty for the 200 and 404 cases, where it checks that no Allow field is sent:
    // get_header_value gives an empty string for an absent field.
    std::string allow = {};    // the Allow field of a 405
    // An empty message is found in every body, so leaving it out checks nothing. The HEAD cases
    // rely on this, as their answers carry no body.
    std::string message = {};  // found in the body of a 405
};

class MethodOfAKnownPath : public testing::TestWithParam<method_case> {};

TEST_P(MethodOfAKnownPath, IsTakenOrAnswered405WithAllow) {
    const method_case& c = GetParam();
    const test_server server;
    httplib::Client client = server.client();
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    // POST to the API needs a protein to reach its 200, since a request without a sequence gets a
    // 400. PUT and PATCH carry the same body, so their refusal is about the method and not about
    // missing input.
    if (c.method == "POST" || c.method == "PUT" || c.method == "PATCH") request.body = one_protein;
    const httplib::Result answer = client.send(request);
    // Stops here if no answer came, because the lines below dereference it.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Allow"), c.allow);
    EXPECT_NE(answer->body.find(c.message), std::string::npos) << answer->body;
}

// The plain-text refusal of /api/predict; /predict gives the same advice inside an HTML page, so
// its cases look for markup instead.
const std::string use_post = "quilon-serve: send the proteins with POST (see the README for a curl example)\n";
const std::string page_refusal = "<p class=\"error\" role=\"alert\">This address does not take that method.</p>";

// The 405 depends on the path being known: PUT to /nothing-here is a 404, and so is /api/predict/,
// because the trailing slash makes it a different path. Paths that take GET list HEAD beside it in
// Allow.
INSTANTIATE_TEST_SUITE_P(
    Serve, MethodOfAKnownPath,
    testing::Values(method_case{"POST", "/api/predict", 200}, method_case{"GET", "/api/predict", 405, "POST", use_post},
                    method_case{"HEAD", "/api/predict", 405, "POST"},
                    method_case{"PUT", "/api/predict", 405, "POST", use_post},
                    method_case{"OPTIONS", "/api/predict", 405, "POST", use_post},
                    method_case{"DELETE", "/predict", 405, "POST", "Send the proteins with POST (see the README for a curl example).</p>"},
                    method_case{"PATCH", "/predict", 405, "POST", "<form"}, method_case{"GET", "/", 200},
                    method_case{"HEAD", "/", 200}, method_case{"DELETE", "/", 405, "GET, HEAD", page_refusal},
                    method_case{"POST", "/", 405, "GET, HEAD", page_refusal},
                    method_case{"PUT", "/quilon.css", 405, "GET, HEAD", page_refusal},
                    method_case{"OPTIONS", "/quilon.js", 405, "GET, HEAD", page_refusal},
                    method_case{"PUT", "/nothing-here", 404}, method_case{"POST", "/api/predict/", 404}),
    [](const testing::TestParamInfo<method_case>& info) {
        std::string name = info.param.method;
        // Test names may hold only letters, digits and underscores, so GET with /api/predict
        // becomes GET_api_predict. The cast matters because std::isalnum is undefined for negative
        // char values.
        for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- clients out of time ----------------------------------------------------------

serve_options slow_client_options() {
    serve_options options = test_options();
    // The idle limit is the shorter one, so a client that falls silent meets it first, while one
    // that keeps sending small pieces can only run into the limit on the whole request. Both stay
    // short to keep the tests quick.
    options.limits.request_seconds = 2;
    options.limits.idle_seconds = 1;
    return options;
}

// One text serves both limits, so the silent and the trickling clients are held to the same
// answer.
const std::string timeout_answer =
    "quilon-serve: the request did not arrive in time (the client paused too long, or took longer than the server "
    "allows for a request); send it again\n";

struct stalled_request {
    std::string name;
    std::string sent;  // all the client sends before it falls silent
    // When set, the answer must open with the interim response, which is checked and then removed.
    bool continued = false;  // the server first lets it go on (Expect: 100-continue)
};

class StalledRequest : public testing::TestWithParam<stalled_request> {};

TEST_P(StalledRequest, GetsA408) {
    const test_server server(slow_client_options());
    const raw_connection connection(server.port());
    connection.send_text(GetParam().sent);
    bool closed = false;
    // The 20 seconds are only a ceiling far above the server's limits. The flag shows that the
    // server ended the connection, and not that the wait ran out.
    std::string answer = connection.read_until_closed(std::chrono::seconds(20), &closed);
    EXPECT_TRUE(closed);
    const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    if (GetParam().continued) {
        EXPECT_EQ(answer.substr(0, go_on.size()), go_on);
        // Without this, status_line would return the 100 and body_of would start at the final
        // answer's status line. Erasing from position 0 is valid even if the answer is shorter
        // than the interim response.
        answer.erase(0, go_on.size());
    }
    EXPECT_EQ(status_line(answer), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(body_of(answer), timeout_answer);
}

// Each case falls silent at a later or different stage of reading, and all must end in the same
// 408. In the body case 30 bytes are promised and 6 arrive; in the chunk case the size 1e is
// hexadecimal for 30, again with 6 sent.
INSTANTIATE_TEST_SUITE_P(
    Serve, StalledRequest,
    testing::Values(stalled_request{"InTheRequestLine", "POST /api/pre"},
                    stalled_request{"InTheHeaderFields", "POST /api/predict HTTP/1.1\r\nHost: localhost\r\n"},
                    stalled_request{"InTheBody", "POST /api/predict HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30\r\n"
                                                 "\r\n>a\nMKV"},
                    stalled_request{"InAChunk", "POST /api/predict HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: "
                                                "chunked\r\n\r\n1e\r\n>a\nMKV"},
                    stalled_request{"AfterContinue", "POST /api/predict HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30\r\n"
                                                     "Expect: 100-continue\r\n\r\n", true}),
    [](const testing::TestParamInfo<stalled_request>& info) { return info.param.name; });

// Each pause is shorter than the idle limit, so only the limit on the whole request can end this
// exchange. That guards against a server that restarts its clock with every byte received.
TEST(StalledRequest, TricklingWithinTheIdleLimitGetsA408AtTheDeadline) {
    const test_server server(slow_client_options());
    const raw_connection connection(server.port());
    const std::string request =
        "POST /api/predict HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30\r\n\r\n" + one_protein;
    std::string answer;
    bool closed = false;
    for (char byte : request) {
        if (!connection.send_text(std::string_view(&byte, 1))) break;
        // The read serves as the pause between bytes and also collects the answer, which may
        // arrive in pieces over several rounds. About seven bytes go out in 2 seconds, so the
        // deadline falls inside the request line.
        answer += connection.read_until_closed(std::chrono::milliseconds(300), &closed);  // within the 1 s idle limit
        if (closed) break;
    }
    // The fields up to the blank line are 67 bytes, or about 20 seconds at this pace, so the loop
    // cannot finish sending before the deadline. Without a close there is no complete answer to
    // check, hence the assertion.
    ASSERT_TRUE(closed) << "the request of " << request.size() << " bytes at one every 0.3 s outlasts the 2 s deadline";
    EXPECT_EQ(status_line(answer), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(body_of(answer), timeout_answer);
}

}  // namespace
}  // namespace quilon::serve::test
