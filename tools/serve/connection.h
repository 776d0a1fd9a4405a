// One client connection: a stream over the socket that holds the client to a deadline for
// the whole exchange and to a limit for every wait, the answer given when the server is
// full, and the closing that lets the client read the answer.
#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <string>

namespace quilon::serve {

using steady_time = std::chrono::steady_clock::time_point;

class deadline_stream final : public httplib::Stream {
public:
    deadline_stream(int socket, steady_time deadline, std::chrono::milliseconds longest_wait);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* bytes, size_t size) override;
    ssize_t write(const char* bytes, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

private:
    // Waits until the socket is ready for `events`, at most the longest wait and never past
    // the deadline.
    bool wait_for(short events) const;

    int socket_;
    steady_time deadline_;
    std::chrono::milliseconds longest_wait_;
    std::array<char, 4096> buffer_{};
    std::size_t buffered_from_ = 0;
    std::size_t buffered_to_ = 0;
};

// Ends the connection so that the client can read what it was sent: no more writing,
// what the client has already sent is read and dropped (a close with unread bytes would
// reset the connection and could lose the answer), then the socket is closed.
void close_connection(int socket);

// The 503 answer, written without waiting once the request has been read (or
// `wait_for_request` has passed); then the connection is closed as above.
void refuse_connection(int socket, std::chrono::milliseconds wait_for_request);

}  // namespace quilon::serve
