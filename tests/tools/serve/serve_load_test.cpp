// Many clients at once on the loopback interface: every answer is correct, the server's
// threads stay as many as it was started with, and nothing is refused while the queue has
// room.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve_test_support.h"

namespace quilon::serve::test {
namespace {

// Counts the threads of this process from the directory Linux keeps for each of them, leaving out
// "." and "..". Server and clients run in the same process, so both are counted. The result is 0
// if the directory cannot be opened.
std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

// The path includes the query. The expected text is what the server itself answered to the same
// request with no other client about.
struct load_request {
    std::string path;
    std::string body;
    std::string expected;
};

TEST(ServeLoad, ThirtyTwoClientsGetTheirOwnCorrectAnswers) {
    constexpr int clients = 32;
    constexpr int requests_per_client = 6;
    serve_options options = test_options();
    options.threads = 4;
    options.queue = 2 * clients;  // a client may open its next connection before the last one is closed
    // Counted before the server starts, so that its threads can be added separately to the bound
    // at the end.
    const std::size_t threads_before = thread_count();
    const test_server server(options);
    const std::size_t server_threads = static_cast<std::size_t>(options.threads) + 2;  // workers, refuser, listener

    // Different inputs and formats, each answered once alone first.
    std::vector<load_request> requests;
    httplib::Client client = server.client();
    for (const std::string fixture : {"scan/proteins.fasta", "signal/proteins.fasta", "scan/proteins.embl", "golden/lhb_rhort.fasta"}) {
        // Four inputs in three forms make 12 different requests. Mixed-up answers would show, as
        // the bodies are compared in full.
        for (const std::string query : {"?format=jsonl", "?format=tsv&signal_peptides=1", "?format=gff3&min_len=20"}) {
            load_request request{"/api/predict" + query, read_text_file(fixture_path(fixture)), {}};
            const httplib::Result alone = client.Post(request.path.c_str(), request.body, "text/plain");
            ASSERT_TRUE(alone);
            ASSERT_EQ(alone->status, 200);
            request.expected = alone->body;
            requests.push_back(request);
        }
    }

    std::atomic<int> correct = 0;
    std::atomic<int> wrong = 0;
    std::atomic<std::size_t> most_threads = 0;
    std::mutex failures_mutex;
    std::string failures;
    std::vector<std::thread> workers;
    for (int c = 0; c < clients; ++c) {
        workers.emplace_back([&, c] {
            httplib::Client own("127.0.0.1", server.port());
            // Generous, because a connection may wait in the queue behind many others before its
            // turn comes.
            own.set_read_timeout(120, 0);
            for (int k = 0; k < requests_per_client; ++k) {
                // Client 0 sends requests 0 to 5, client 1 sends 6 to 11 and client 2 starts again
                // at 0. Neighbours therefore ask for different things at the same time, and over
                // 192 requests each of the 12 is sent 16 times.
                const load_request& request = requests[static_cast<std::size_t>(c * requests_per_client + k) % requests.size()];
                const httplib::Result answer = own.Post(request.path.c_str(), request.body, "text/plain");
                const bool right = answer && answer->status == 200 && answer->body == request.expected;
                (right ? correct : wrong) += 1;
                if (!right) {
                    const std::lock_guard lock(failures_mutex);
                    failures += (answer ? "status " + std::to_string(answer->status) + ": " + answer->body.substr(0, 200)
                                        : "no answer: " + httplib::to_string(answer.error())) + "\n";
                }
                std::size_t now = thread_count();
                std::size_t seen = most_threads.load();
                // Raises the shared maximum without a lock. A failed exchange loads the current
                // value into seen: with now at 40 and another client just having stored 41, the
                // loop ends and 41 stands.
                while (now > seen && !most_threads.compare_exchange_weak(seen, now)) {}
            }
        });
    }
    // After the joins nobody writes the counters or the failure text any more, so they can be read
    // without the mutex.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(correct.load(), clients * requests_per_client);
    EXPECT_EQ(wrong.load(), 0) << failures;
    // The bound is the threads before the start, 6 of the server and 32 clients.
    EXPECT_LE(most_threads.load(), threads_before + server_threads + clients)
        << "the server starts no thread per connection";
}

}  // namespace
}  // namespace quilon::serve::test
