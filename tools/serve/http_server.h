// The HTTP side of quilon-serve: the page, its assets and the API, held to the limits of
// the options.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "predictions.h"
#include "serve_options.h"

namespace quilon::serve {

class http_service;

struct running_server {
    std::unique_ptr<http_service> service;
    std::string address;  // as bound
    int port = 0;         // the port bound (the one chosen when 0 was asked for)
    std::thread listener;

    running_server();
    ~running_server();
    running_server(running_server&&) noexcept;
    running_server& operator=(running_server&&) noexcept;
};

// Binds the address and port of the options and answers requests on a thread of its
// own. The models must outlive the server. False with `error` set when the address
// cannot be bound.
bool start_server(const serve_options& options, const serve_models& models, running_server& server,
                  std::string& error);

// Stops accepting, answers waiting connections 503, lets running ones finish and joins.
void stop_server(running_server& server);

// The address as a URL ("http://127.0.0.1:8080/", "http://[::1]:8080/").
std::string server_url(const std::string& address, int port);

}  // namespace quilon::serve
