// A quilon-serve server started in-process on a free loopback port, and clients for it:
// httplib's, and a raw socket for requests no well-behaved client would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "http_server.h"
#include "predictions.h"
#include "serve_options.h"

namespace quilon::serve::test {

inline std::string fixture_path(const std::string& relative) { return std::string(QUILON_FIXTURES) + "/" + relative; }
inline std::string source_path(const std::string& relative) { return std::string(QUILON_SOURCE_DIR) + "/" + relative; }

// The options of a test server: the fixture matrix and signal-peptide file, any free port.
inline serve_options test_options() {
    serve_options options;
    options.port = 0;
    options.threads = 4;
    options.matrix_given = true;
    options.matrix_file = fixture_path("signal/matrix.tab");
    options.signal_model_file = fixture_path("signal/signal_peptide.tab");
    return options;
}

struct test_server {
    serve_models models;
    running_server server;

    explicit test_server(const serve_options& options = test_options()) {
        std::string error;
        if (!load_serve_models(options, models, error)) throw std::runtime_error(error);
        if (!start_server(options, models, server, error)) throw std::runtime_error(error);
    }
    ~test_server() { stop_server(server); }

    int port() const { return server.port; }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(60, 0);
        client.set_write_timeout(60, 0);
        return client;
    }
};

// A connected loopback socket, closed with the value.
struct raw_connection {
    int fd = -1;

    explicit raw_connection(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the test server");
    }
    ~raw_connection() {
        if (fd >= 0) ::close(fd);
    }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    bool send_text(std::string_view text) const {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // Everything the server sends until it closes the connection, waiting at most `wait`
    // in all; `closed` tells whether the server closed it in that time.
    std::string read_until_closed(std::chrono::milliseconds wait, bool* closed = nullptr) const {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + wait;
        if (closed != nullptr) *closed = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return text;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return text;
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed != nullptr) *closed = true;
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

// One whole exchange on a raw connection.
inline std::string raw_exchange(int port, std::string_view request) {
    const raw_connection connection(port);
    connection.send_text(request);
    return connection.read_until_closed(std::chrono::seconds(30));
}

inline std::string read_text_file(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

}  // namespace quilon::serve::test
