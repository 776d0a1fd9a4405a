// One client connection: a stream over the socket that holds the client to a deadline for
// the whole exchange and to a limit for every wait, the answers given when the server is
// full and when the client ran out of time, and the closing that lets the client read the
// answer.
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

    // True once a read has waited out the longest wait or the deadline with the request
    // begun but not complete. From then on the stream writes nothing: the library's own
    // answer would be a 400, or nothing at all past the deadline; the caller answers 408.
    bool client_out_of_time() const { return out_of_time_ && received_any_; }

private:
    enum class readiness { ready, out_of_time, failed };

    // Waits until the socket is ready for `events`, at most the longest wait and never past
    // the deadline.
    readiness wait_for(short events) const;

    int socket_;
    steady_time deadline_;
    std::chrono::milliseconds longest_wait_;
    std::array<char, 4096> buffer_{};
    std::size_t buffered_from_ = 0;
    std::size_t buffered_to_ = 0;
    bool received_any_ = false;
    bool out_of_time_ = false;
};

// Ends the connection so that the client can read what it was sent: no more writing,
// what the client has already sent is read and dropped (a close with unread bytes would
// reset the connection and could lose the answer), then the socket is closed.
void close_connection(int socket);

// The 408 answer to a client that did not send its whole request in time, written without
// waiting (it is small enough for the socket's buffer).
void answer_timeout(int socket);

// The 503 answer, written without waiting once the request has been read (or
// `wait_for_request` has passed); then the connection is closed as above.
void refuse_connection(int socket, std::chrono::milliseconds wait_for_request);

}  // namespace quilon::serve
