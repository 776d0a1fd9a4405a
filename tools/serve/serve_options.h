// The command line of quilon-serve: where it listens, how much work it takes on, and the
// limits every request is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::serve {

struct serve_limits {
    std::size_t most_request_bytes = 10 * 1024 * 1024;  // the whole request body
    std::size_t most_entries = 10000;                   // proteins per API request
    std::size_t most_page_entries = 100;                // proteins per page request
    std::size_t most_residues = 100000;                 // residues of one protein
    std::size_t most_page_residues = 500000;            // residues of all proteins of a page request (its plots)
    int request_seconds = 30;  // the whole exchange of one connection, request and answer
    int idle_seconds = 5;      // each wait for the client to send or take bytes
};

struct serve_options {
    std::string bind_address = "127.0.0.1";
    int port = 8080;     // 0: any free port
    int threads = 0;     // connections answered at once; 0: one per core, at most default_most_threads
    int queue = 32;      // accepted connections that may wait for a thread
    serve_limits limits;
    bool matrix_given = false;
    std::string matrix_file;
    std::string signal_model_file;  // empty: the one beside the matrix file
    std::string model_file;         // the learned model; empty: the one beside the matrix file
    bool help = false;
    bool version = false;
};

inline constexpr int default_most_threads = 16;

struct serve_option_parse {
    serve_options options;
    std::string error;  // empty when the command line was understood
};

// args are the arguments after the program name.
serve_option_parse parse_serve_options(const std::vector<std::string>& args);

std::string serve_usage(std::string_view program);

}  // namespace quilon::serve
