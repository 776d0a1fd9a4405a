/*
 * Serves the prediction form, its assets and a prediction API over HTTP. Each connection gets its
 * own deadline-bound stream and carries one request, or gets a 503 when the pool has no room. A
 * request first passes checks of its framing and method; a POST body is then read into fields
 * under a size limit, turned into settings and protein entries, checked against the limits of the
 * page or the API, and predicted. Failures travel as a status with a message until they are
 * written as text for API paths or as the form page for others. Starting binds the port before a
 * listener thread runs, and stopping joins that thread before the service is destroyed.
 */
#include "http_server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <limits>

#include "connection.h"
#include "connection_pool.h"
#include "page.h"
#include "page_assets.h"
#include "request_fields.h"
#include "request_framing.h"

namespace quilon::serve {
namespace {

constexpr int ok = 200;
constexpr int bad_request = 400;
constexpr int not_found = 404;
constexpr int method_not_allowed = 405;
constexpr int payload_too_large = 413;

constexpr int most_pending_handshakes = 128;

// The library's own options add SO_REUSEPORT, with which a second server on the same port
// starts as well and shares the connections unseen; only a restart over connections that
// are still closing is wanted.
void reuse_address_only(int socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

constexpr std::string_view plain_text = "text/plain; charset=utf-8";
constexpr std::string_view html = "text/html; charset=utf-8";

// Every answer: nothing but this server's own assets may be loaded or run by its pages.
const httplib::Headers safety_headers{
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self' data:; form-action 'self'; "
     "base-uri 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// A request's outcome before it reaches its answer.
struct refusal {
    // ok doubles as "no refusal": callers test the status, not the message.
    int status = ok;
    std::string message;
};

// The fields are to be used only while failure.status is ok; after a failure they may hold part of
// the body.
struct received_request {
    request_fields fields;
    refusal failure;
};

std::string too_large_message(std::size_t limit) {
    return "the request is larger than this server takes (" + std::to_string(limit) +
           " bytes); send fewer proteins at a time, or use quilon-scan";
}

// Reads the body, a form or the sequence text itself, into fields, holding it to the
// size limit whether or not the client announced its length.
received_request receive(const httplib::Request& request, const httplib::Response& response,
                         const httplib::ContentReader& content, std::size_t most_bytes) {
    received_request received;
    // A body without an announced length reads as 0 here and passes; within_limit then counts it
    // as it arrives.
    if (request.get_header_value<std::uint64_t>("Content-Length") > most_bytes) {
        received.failure = {payload_too_large, too_large_message(most_bytes)};
        return received;
    }
    std::size_t taken = 0;
    // The count runs across all parts of the body. With a limit of 10 bytes, a first piece of 6
    // passes and a second of 6 makes 12, which sets the 413 and returns false to stop the reading.
    const auto within_limit = [&](std::size_t length) {
        taken += length;
        if (taken <= most_bytes) return true;
        received.failure = {payload_too_large, too_large_message(most_bytes)};
        return false;
    };
    bool complete = true;
    if (request.is_multipart_form_data()) {
        std::string* target = nullptr;
        complete = content(
            [&](const httplib::MultipartFormData& part) {
                const auto [place, fresh] = received.fields.try_emplace(part.name);
                target = fresh ? &place->second : nullptr;  // a repeated field keeps its first value
                return true;
            },
            [&](const char* bytes, std::size_t length) {
                // Counted before it is stored, so the fields never hold more than the limit, and
                // the bytes of a repeated field count although they are dropped.
                if (!within_limit(length)) return false;
                if (target != nullptr) target->append(bytes, length);
                return true;
            });
    } else {
        std::string body;
        complete = content([&](const char* bytes, std::size_t length) {
            if (!within_limit(length)) return false;
            body.append(bytes, length);
            return true;
        });
        // The content type alone does not decide: curl's --data announces a url-encoded form even
        // when the body is plain FASTA, so the body must look encoded as well. Anything else
        // becomes the "sequence" field whole.
        const bool form = request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded") &&
                          looks_url_encoded(body);
        if (form) add_url_encoded(received.fields, body);
        else received.fields.emplace("sequence", std::move(body));
    }
    // The library refuses a body beyond the limit itself when it reads a chunked one.
    if (!complete && received.failure.status == ok)
        received.failure = response.status == payload_too_large
                               ? refusal{payload_too_large, too_large_message(most_bytes)}
                               : refusal{bad_request, "the request body could not be read"};
    // Query parameters come last and emplace does not overwrite, so a field in the body wins over
    // one of the same name in the address; a format given only in the address still counts.
    for (const auto& [name, value] : request.params) received.fields.emplace(name, value);
    return received;
}

// The entries are fit to predict only while failure.status is ok. The settings are filled in
// before any failure is decided, so the page can show them again beside the message.
struct read_input {
    settings_reading settings;
    entry_reading entries;
    refusal failure;
};

// What one request may hold: the page draws a plot of every protein, the API does not.
struct input_limits {
    std::size_t most_entries = 0;
    std::size_t most_bytes = 0;     // of decompressed input
    std::size_t most_residues = 0;  // of one protein
    std::size_t most_total_residues = std::numeric_limits<std::size_t>::max();
};

// Leaves most_total_residues at its default, the largest size_t, so the API has no limit on the
// sum over all proteins.
input_limits api_limits(const serve_limits& limits) {
    return {limits.most_entries, limits.most_request_bytes, limits.most_residues};
}

input_limits page_limits(const serve_limits& limits) {
    return {limits.most_page_entries, limits.most_request_bytes, limits.most_residues, limits.most_page_residues};
}

const std::string fewer = "; send fewer proteins at a time, or use quilon-scan";

// Why the entries read go beyond the limits; empty when they do not.
std::string beyond_limits(const entry_reading& entries, const input_limits& limits) {
    // The reader's own flags come first, ahead of the checks on the entries it collected.
    if (entries.too_large)
        return "the decompressed input is larger than this server takes (" + std::to_string(limits.most_bytes) +
               " bytes)" + fewer;
    if (entries.too_many)
        return "more than " + std::to_string(limits.most_entries) +
               " proteins in one request; send fewer at a time, or use quilon-scan";
    // Both residue limits are inclusive. With 1000 per protein and 1500 in all, proteins of 900
    // and 600 pass, 900 and 601 fail on the total, and a single one of 1001 fails on its own
    // length.
    std::size_t total = 0;
    for (const sequence_entry& entry : entries.entries) {
        if (entry.residues.size() > limits.most_residues)
            return "protein '" + entry.id + "' has " + std::to_string(entry.residues.size()) +
                   " residues; this server takes proteins of up to " + std::to_string(limits.most_residues);
        total += entry.residues.size();
    }
    if (total > limits.most_total_residues)
        return "the proteins have " + std::to_string(total) + " residues in all, more than the page draws (" +
               std::to_string(limits.most_total_residues) + "); send fewer at a time, or use the API or quilon-scan";
    return {};
}

// The settings and the entries of a request, or why they cannot be predicted.
read_input read_request(const request_fields& fields, const serve_models& models, const input_limits& limits) {
    // Settings are checked first, so a bad setting is reported without parsing the sequences.
    read_input input;
    input.settings = read_settings(fields, offered_by(models));
    if (!input.settings.error.empty()) {
        input.failure = {bad_request, input.settings.error};
        return input;
    }
    const std::string text = sequence_text(fields);
    // Text made only of white space counts as none, which gives the user a clearer message than a
    // parse error would.
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
        input.failure = {bad_request, "no sequence given: paste one, upload a file, or send FASTA as the request body"};
        return input;
    }
    input.entries = read_entries(text, limits.most_entries, limits.most_bytes);
    // The order decides the status: input that cannot be read is 400, input beyond a limit is 413,
    // and only input that passed both is reported as empty, again 400.
    if (!input.entries.error.empty()) input.failure = {bad_request, input.entries.error};
    else if (std::string beyond = beyond_limits(input.entries, limits); !beyond.empty())
        input.failure = {payload_too_large, std::move(beyond)};
    else if (input.entries.entries.empty())
        input.failure = {bad_request, "no protein with residues in the input"};
    return input;
}

// Decides the form of an error answer: plain text for these paths, the HTML form for all others.
bool is_api(const httplib::Request& request) { return request.path.starts_with("/api/"); }

// Every address the server answers, with the methods it takes there; any other method is
// answered 405 with them in Allow (HEAD is answered as GET, without the body).
struct known_path {
    std::string_view path;
    bool posted;  // takes POST alone; otherwise GET and HEAD
};

// Keep in step with the routes registered in http_service: a path left out here gets no 405 from
// refuse_early, so a wrong method on it ends as a 404.
constexpr std::array<known_path, 5> known_paths{{
    {"/", false},
    {"/quilon.css", false},
    {"/quilon.js", false},
    {"/predict", true},
    {"/api/predict", true},
}};

bool takes(const known_path& known, std::string_view method) {
    return known.posted ? method == "POST" : method == "GET" || method == "HEAD";
}

// Wording for failures that come without a message of their own, such as an unknown address.
std::string status_message(int status) {
    switch (status) {
        case bad_request: return "the request was not understood";
        case not_found: return "there is nothing at this address";
        case method_not_allowed: return "this address does not take that method";
        case payload_too_large: return "the request is too large";
        default: return "the request could not be answered";
    }
}

}  // namespace

// The HTTP library's server with its own handling of each connection. Handlers run on several pool
// threads at once, so those that answer requests are const and share only the options, models and
// page settings, which stay unchanged after construction.
class http_service final : public httplib::Server {
public:
    http_service(const serve_options& options, const serve_models& models)
        : options_(options), models_(models), page_{offered_by(models), options.limits} {
        // Copied into the lambda by value, since the library calls it when listening starts, after
        // this constructor has returned.
        const int threads = options.threads;
        const auto waiting = static_cast<std::size_t>(options.queue);
        // The library takes ownership of the returned queue and deletes it when listening ends.
        new_task_queue = [threads, waiting] { return new connection_pool(threads, waiting); };
        set_payload_max_length(options.limits.most_request_bytes);
        // Matches process_and_close_socket, which closes the socket after a single request.
        set_keep_alive_max_count(1);
        set_socket_options(reuse_address_only);
        set_default_headers(safety_headers);
        // Runs when a client sends "Expect: 100-continue" and holds back its body. Returning 100
        // asks for the body; any other status is the final answer, so an announced body one byte
        // over the limit is refused before it is sent.
        set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (refuse_early(request, response)) return response.status;
            if (request.get_header_value<std::uint64_t>("Content-Length") <= options_.limits.most_request_bytes) return 100;
            answer_failure(request, response, {payload_too_large, too_large_message(options_.limits.most_request_bytes)});
            return payload_too_large;
        });
        // Repeats the early checks for every request, as clients that do not send Expect never
        // reach the handler above.
        set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return refuse_early(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
        });
        // Fills in answers the library refused by itself. A body already present comes from
        // answer_failure or a page and must be kept, or its specific message would be replaced by
        // a general one.
        set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (!response.body.empty()) return;
            const std::string message = response.status == payload_too_large
                                            ? too_large_message(options_.limits.most_request_bytes)
                                            : status_message(response.status);
            answer_failure(request, response, {response.status, message});
        });
        Get("/", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(form_page(page_, default_values(page_)), std::string(html));
        });
        Get("/quilon.css", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(*page_asset("quilon.css")), "text/css; charset=utf-8");
        });
        Get("/quilon.js", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(*page_asset("quilon.js")), "text/javascript; charset=utf-8");
        });
        // Taking a ContentReader makes the library leave the body unread until the handler asks,
        // so receive can stop in the middle of it.
        Post("/predict", [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& content) { answer_page(request, response, content); });
        Post("/api/predict", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& content) { answer_api(request, response, content); });
    }

    // The library listens with a backlog of 5 connections; a burst of clients beyond that
    // would wait for the kernel to retry their handshakes. A second listen() only sets the
    // backlog anew.
    void widen_backlog() const { ::listen(svr_sock_, most_pending_handshakes); }

private:
    // Every connection is answered on a stream with the limits of the options, one
    // request per connection; a connection the pool has no room for only gets its 503.
    bool process_and_close_socket(int socket) override {
        // Set only on the pool's refusing thread. refuse_connection also closes the socket, so
        // nothing may touch it after this call.
        if (const auto wait = refusal_wait()) {
            refuse_connection(socket, *wait);
            return false;
        }
        // The clock starts when a thread takes up the connection, so time spent in the queue does
        // not count. With 60 s for the request and 10 s idle, a client silent for 10 s is cut off
        // although 50 s remain.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.limits.request_seconds);
        deadline_stream stream(socket, deadline, std::chrono::seconds(options_.limits.idle_seconds));
        bool closed = false;
        // The callback edits the headers once they are parsed and before the handlers see them, so
        // check_framing judges the normalised ones.
        const bool answered = process_request(stream, true, closed, [](httplib::Request& request) {
            normalise_framing(request.headers);
        });
        // After a timed-out read the stream writes nothing, so this 408 is the only answer the
        // client gets. It must go out before close_connection, which ends writing.
        if (stream.client_out_of_time()) answer_timeout(socket);
        close_connection(socket);
        return answered;
    }

    // Refuses, before its body is read, a request whose body cannot be told from what
    // follows it, or that asks a known address for a method it does not take. True when the
    // answer is set.
    bool refuse_early(const httplib::Request& request, httplib::Response& response) const {
        // Checked before the path, so a request with bad framing is refused at unknown addresses
        // too.
        if (const framing_check framing = check_framing(request.headers); framing.status != ok) {
            answer_failure(request, response, {framing.status, framing.message});
            return true;
        }
        const auto known = std::find_if(known_paths.begin(), known_paths.end(),
                                        [&](const known_path& k) { return k.path == request.path; });
        // An unknown path passes here and is left to routing, which finds no handler and answers
        // 404 through the error handler. DELETE on "/predict" goes on to the 405 below.
        if (known == known_paths.end() || takes(*known, request.method)) return false;
        // A 405 must name the methods the address does take.
        response.set_header("Allow", known->posted ? "POST" : "GET, HEAD");
        answer_failure(request, response,
                       {method_not_allowed, known->posted
                                                ? "send the proteins with POST (see the README for a curl example)"
                                                : status_message(method_not_allowed)});
        return true;
    }

    // Sets both status and body, so the error handler leaves the answer alone. The page version
    // shows the form with default values, since no usable input has been read at this point.
    void answer_failure(const httplib::Request& request, httplib::Response& response, const refusal& failure) const {
        response.status = failure.status;
        if (is_api(request)) response.set_content("quilon-serve: " + failure.message + "\n", std::string(plain_text));
        else response.set_content(form_page(page_, default_values(page_), failure.message), std::string(html));
    }

    void answer_page(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& content) const {
        // The response is passed along because receive looks at the status the library set to tell
        // an oversized chunked body from a broken one.
        const received_request received = receive(request, response, content, options_.limits.most_request_bytes);
        if (received.failure.status != ok) return answer_failure(request, response, received.failure);
        const read_input input = read_request(received.fields, models_, page_limits(options_.limits));
        // Built before the failure is tested, so that a refused request gets its form back with
        // the sequence and settings that were sent, not the defaults.
        form_values values{sequence_field(received.fields), input.settings.settings};
        if (input.failure.status != ok) {
            response.status = input.failure.status;
            response.set_content(form_page(page_, values, input.failure.message), std::string(html));
            return;
        }
        response.set_content(result_page(page_, values, models_, input.entries), std::string(html));
    }

    void answer_api(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& content) const {
        const received_request received = receive(request, response, content, options_.limits.most_request_bytes);
        if (received.failure.status != ok) return answer_failure(request, response, received.failure);
        // The format is settled before the sequences are read, so an unknown name is refused
        // without parsing any protein. Without the field the answer is JSON Lines.
        const auto format_field = received.fields.find("format");
        const std::string format_name = format_field == received.fields.end() ? "jsonl" : format_field->second;
        const output_format* format = find_output_format(format_name);
        if (format == nullptr) return answer_failure(request, response, {bad_request, "unknown format '" + format_name + "'"});
        const read_input input = read_request(received.fields, models_, api_limits(options_.limits));
        if (input.failure.status != ok) return answer_failure(request, response, input.failure);

        const prediction_settings& settings = input.settings.settings;
        // The whole answer is collected in memory, protein by protein in input order, and handed
        // over only when complete; the client never sees a partial result followed by an error.
        formatted_output output = start_output(models_, *format, settings);
        for (const sequence_entry& entry : input.entries.entries)
            append_formatted(output, settings, predict_protein(models_, settings, entry));
        response.set_content(std::move(output.text), std::string(format->media_type));
    }

    static std::string sequence_field(const request_fields& fields) {
        const auto found = fields.find("sequence");
        return found == fields.end() ? std::string() : found->second;
    }

    serve_options options_;
    // Held by reference: the models must outlive the service, including the time stop_server needs
    // to join the listener.
    const serve_models& models_;
    page_settings page_;
};

// These are defined here because http_service is a complete type only in this file.
running_server::running_server() = default;
// Stopping joins the listener; destroying a std::thread that is still joinable would end the
// program.
running_server::~running_server() { stop_server(*this); }
// Moving a running server is possible because the listener thread holds a pointer to the service
// object, not to the running_server that owns it.
running_server::running_server(running_server&&) noexcept = default;
running_server& running_server::operator=(running_server&&) noexcept = default;

// On success the server is accepting connections and server.port is the port really bound. On
// failure error is set, the service is gone and server.port is not positive.
bool start_server(const serve_options& options, const serve_models& models, running_server& server,
                  std::string& error) {
    server.service = std::make_unique<http_service>(options, models);
    server.address = options.bind_address;
    server.port = options.port;
    // Port 0 lets the system choose; the chosen number is stored so that the caller can print a
    // usable address. Both ways of binding give -1 on failure, so one test covers them.
    if (options.port == 0) server.port = server.service->bind_to_any_port(options.bind_address);
    else if (!server.service->bind_to_port(options.bind_address, options.port)) server.port = -1;
    if (server.port <= 0) {
        // Names the port that was asked for, as server.port now holds the failure value.
        error = "cannot listen on " + server_url(options.bind_address, options.port) +
                " (is the port in use, or the address not one of this machine?)";
        server.service.reset();
        return false;
    }
    http_service* service = server.service.get();
    // Must follow the bind, which creates the listening socket, and comes before the thread starts
    // to accept.
    service->widen_backlog();
    server.listener = std::thread([service] { service->listen_after_bind(); });
    // A stop before the listener runs would be missed; the wait is a few microseconds.
    while (!service->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void stop_server(running_server& server) {
    // Makes a second stop harmless, such as the destructor's after an explicit call, and covers a
    // server that never started.
    if (!server.service) return;
    // The order matters: stop makes listen_after_bind return, join waits until the thread has left
    // the service, and only then may the service be destroyed.
    server.service->stop();
    if (server.listener.joinable()) server.listener.join();
    server.service.reset();
}

std::string server_url(const std::string& address, int port) {
    const bool ipv6 = address.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

}  // namespace quilon::serve
