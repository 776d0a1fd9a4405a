/*
 * Carries one client exchange over a raw socket and bounds the time it may take. Reads go through
 * a small buffer that is refilled after a wait cut short by either the idle limit or the overall
 * deadline; a read that runs out of time marks the stream, and from then on its writes fail, so a
 * separate 408 can be sent without mixing with another answer. The plain-text 503 and 408 answers
 * are built as complete responses and sent directly on the socket. Closing half-closes first,
 * drains what the client still sends, and then releases the descriptor, so the socket must not be
 * used afterwards.
 */
#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quilon::serve {
namespace {

constexpr std::string_view busy_body =
    "quilon-serve is busy: every thread is at work and the queue of waiting requests is full. "
    "Try again in a few seconds.\n";

// A whole answer written straight to the socket, before or instead of the HTTP library's.
std::string closing_answer(std::string_view status, std::string_view fields, std::string_view body) {
    // `fields` is empty or whole header lines, each ending in CRLF, because the Connection line
    // follows it directly.
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + std::string(fields) + "Connection: close\r\n\r\n" +
           std::string(body);
}

std::string busy_answer() { return closing_answer("503 Service Unavailable", "Retry-After: 5\r\n", busy_body); }

constexpr std::string_view timeout_body =
    "quilon-serve: the request did not arrive in time (the client paused too long, or took longer than the "
    "server allows for a request); send it again\n";

std::string timeout_answer() { return closing_answer("408 Request Timeout", "", timeout_body); }

// For an address that is neither IPv4 nor IPv6, ip becomes empty and port keeps the caller's
// value.
void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// Reads and drops what the client sends: what arrives within `first_wait`, then more for
// as long as it keeps coming without a pause of `gap`, at most a bounded number of bytes,
// so that no client can hold the caller. Returns at once when the client closes.
void drop_arrived(int socket, std::chrono::milliseconds first_wait, std::chrono::milliseconds gap) {
    constexpr std::size_t most_dropped = 1 << 20;
    char sink[4096];
    std::size_t dropped = 0;
    std::chrono::milliseconds wait = first_wait;
    // The bound is tested before each read, so the last one may pass it by up to 4095 bytes.
    while (dropped < most_dropped) {
        pollfd ready{socket, POLLIN, 0};
        // A signal that interrupts the poll ends the draining too, since any result of 0 or less
        // returns.
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
        const ssize_t n = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) return;
        dropped += static_cast<std::size_t>(n);
        wait = gap;
    }
}

}  // namespace

deadline_stream::deadline_stream(int socket, steady_time deadline, std::chrono::milliseconds longest_wait)
    : socket_(socket), deadline_(deadline), longest_wait_(longest_wait) {}

deadline_stream::readiness deadline_stream::wait_for(short events) const {
    for (;;) {
        // The cast drops fractions, so 0.4 ms left counts as 0 and is already out of time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return readiness::out_of_time;
        pollfd ready{socket_, events, 0};
        // With 3 s to the deadline and a longest wait of 10 s this polls for 3000 ms; with 30 s
        // left it polls for 10000 ms. An interrupted poll starts over with the time left computed
        // anew.
        const int got = ::poll(&ready, 1, static_cast<int>(std::min(left, longest_wait_).count()));
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) return readiness::out_of_time;
        // A hang-up or socket error counts as ready, so that the recv or send that follows reports
        // it.
        return got > 0 && (ready.revents & (events | POLLHUP | POLLERR)) != 0 ? readiness::ready : readiness::failed;
    }
}

bool deadline_stream::is_readable() const {
    // Bytes already buffered must count, as the socket itself may have nothing more to deliver.
    return buffered_from_ < buffered_to_ || wait_for(POLLIN) == readiness::ready;
}

// Stays false once a read has timed out, even if the socket would take more bytes.
bool deadline_stream::is_writable() const { return !out_of_time_ && wait_for(POLLOUT) == readiness::ready; }

ssize_t deadline_stream::read(char* bytes, size_t size) {
    // The socket is read only when the buffer is empty, so many small reads cost one recv.
    if (buffered_from_ == buffered_to_) {
        const readiness state = wait_for(POLLIN);
        if (state != readiness::ready) {
            // Only running out of time sets the flag, and it is never cleared; a failed poll
            // leaves it as it was.
            out_of_time_ = out_of_time_ || state == readiness::out_of_time;
            return -1;
        }
        ssize_t n = 0;
        do n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
        while (n < 0 && errno == EINTR);
        // 0 means the client has closed; the buffer positions stay equal, so the buffer still
        // counts as empty.
        if (n <= 0) return n;
        received_any_ = true;
        buffered_from_ = 0;
        buffered_to_ = static_cast<std::size_t>(n);
    }
    // With 4096 bytes buffered, a read of 1000 leaves 3096; a following read of 4000 gets those
    // 3096 without waiting for more.
    const std::size_t taken = std::min(size, buffered_to_ - buffered_from_);
    std::memcpy(bytes, buffer_.data() + buffered_from_, taken);
    buffered_from_ += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t deadline_stream::write(const char* bytes, size_t size) {
    // A wait that runs out here does not set out_of_time_, so a client slow to take its answer is
    // not sent a 408 on top of it.
    if (out_of_time_ || wait_for(POLLOUT) != readiness::ready) return -1;
    ssize_t n = 0;
    do n = ::send(socket_, bytes, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    // May be fewer bytes than asked for; the caller sends the rest with further calls.
    return n;
}

void deadline_stream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void deadline_stream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void close_connection(int socket) {
    ::shutdown(socket, SHUT_WR);
    drop_arrived(socket, std::chrono::milliseconds(200), std::chrono::milliseconds(20));
    ::close(socket);
}

void answer_timeout(int socket) {
    const std::string answer = timeout_answer();
    (void)::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void refuse_connection(int socket, std::chrono::milliseconds wait_for_request) {
    const std::string answer = busy_answer();
    drop_arrived(socket, wait_for_request, std::chrono::milliseconds(10));
    (void)::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close_connection(socket);
}

}  // namespace quilon::serve
