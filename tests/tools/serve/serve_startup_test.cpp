// The quilon-serve program refusing to start: model files named that are not there (as
// quilon-scan refuses them), and a standard output it cannot tell its URL on; its standard
// descriptors, which no socket takes; and a model file given as a FIFO, read once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "serve_test_support.h"
#include "support/run_binary.h"

namespace quilon::serve::test {
namespace {

struct refused_start {
    std::string name;
    std::vector<std::string> args;  // after -p 0
    std::string redirection;        // of the server's standard output, in sh
    int status;
    std::string error;  // the last line on standard error
};

class RefusedStart : public testing::TestWithParam<refused_start> {};

// Through sh for the redirection; `timeout` ends a server that wrongly started.
TEST_P(RefusedStart, SaysWhyAndExits) {
    const refused_start& c = GetParam();
    const quilon::test::temp_dir dir;
    std::vector<std::string> args = {"-c", "exec timeout 60 \"$0\" -p 0 \"$@\" " + c.redirection, QUILON_SERVE_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const quilon::test::run_result result = quilon::test::run_binary({"/bin/sh", args, dir.path, "", {}, ""});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.err.ends_with("quilon-serve: " + c.error + "\n")) << result.err;
    EXPECT_EQ(result.out, "");
}

const std::string matrix = fixture_path("signal/matrix.tab");

INSTANTIATE_TEST_SUITE_P(
    Serve, RefusedStart,
    testing::Values(
        refused_start{"MissingMatrix", {"-m", "/nonexistent/matrix.tab"}, "", 2,
                      "matrix file '/nonexistent/matrix.tab' not found"},
        refused_start{"MissingModel", {"-m", matrix, "--model", "/nonexistent/model.txt"}, "", 2,
                      "model file '/nonexistent/model.txt' not found"},
        refused_start{"MissingSignalModel", {"-m", matrix, "--signal-model", "/nonexistent/signal.tab"}, "", 2,
                      "signal-peptide file '/nonexistent/signal.tab' not found"},
        // A file that is there but cannot be used stays an error of status 1, as in quilon-scan.
        refused_start{"UnusableMatrix", {"-m", fixture_path("signal/proteins.fasta")}, "", 1,
                      "the matrix file '" + fixture_path("signal/proteins.fasta") + "' is not usable"},
        refused_start{"StandardOutputClosed", {"-m", matrix}, ">&-", 1,
                      "cannot write standard output: Bad file descriptor"},
        refused_start{"StandardOutputFull", {"-m", matrix}, ">/dev/full", 1,
                      "cannot write standard output: No space left on device"}),
    [](const testing::TestParamInfo<refused_start>& info) { return info.param.name; });

TEST(ServeStart, OpensClosedStandardDescriptorsOnDevNullBeforeItsSocket) {
    const quilon::test::temp_dir dir;
    // The announcement comes once the server listens; by then its socket has a descriptor.
    const std::string script =
        "mkfifo announced; \"$0\" -p 0 -m \"$1\" <&- 2>&- >announced & server=$!; read line <announced; "
        "echo \"$line\"; readlink /proc/$server/fd/0 /proc/$server/fd/2; kill $server; wait $server; echo \"status $?\"";
    const quilon::test::run_result result =
        quilon::test::run_binary({"/bin/sh", {"-c", script, QUILON_SERVE_BINARY, matrix}, dir.path, "", {}, ""});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("quilon-serve: open http://127.0.0.1:")) << result.out;
    EXPECT_NE(result.out.find("\n/dev/null\n/dev/null\nstatus 0\n"), std::string::npos) << result.out;
}

// A FIFO gives its bytes once: the server loads the model from one reading and records
// the size and CRC-32 of those bytes, so its answers are those of the regular file.
TEST(ServeStart, LoadsAModelFileGivenAsAFifo) {
    const quilon::test::temp_dir dir;
    const std::string model = source_path("data/topology_model.txt");
    // The FIFO has the regular file's base name, which the answers show. `timeout` ends a
    // writer nobody reads and a server that waits for a second opening.
    const std::string command = "cd '" + dir.path.string() + "' && mkfifo topology_model.txt && { timeout 60 cat '" +
                                model + "' >topology_model.txt & } >/dev/null 2>&1 && echo $$ && exec timeout 60 '" +
                                QUILON_SERVE_BINARY + "' -p 0 -m '" + matrix + "' --model topology_model.txt";
    FILE* server = ::popen(command.c_str(), "r");
    ASSERT_NE(server, nullptr);
    std::array<char, 512> line{};
    std::string pid_line;
    std::string announced;
    if (std::fgets(line.data(), line.size(), server) != nullptr) pid_line = line.data();
    if (std::fgets(line.data(), line.size(), server) != nullptr) announced = line.data();
    const std::string listening = "http://127.0.0.1:";
    const std::size_t port_at = announced.find(listening);
    std::string answer_body;
    int answer_status = 0;
    if (port_at != std::string::npos) {
        httplib::Client client("127.0.0.1", std::stoi(announced.substr(port_at + listening.size())));
        client.set_read_timeout(60, 0);
        const httplib::Result answer = client.Post(
            "/api/predict?format=tsv", read_text_file(fixture_path("signal/proteins.fasta")), "text/plain");
        if (answer) {
            answer_status = answer->status;
            answer_body = answer->body;
        }
    }
    if (!pid_line.empty()) ::kill(static_cast<pid_t>(std::stol(pid_line)), SIGTERM);
    ::pclose(server);
    ASSERT_TRUE(announced.starts_with("quilon-serve: open " + listening)) << announced;
    EXPECT_EQ(answer_status, 200) << answer_body;

    quilon::test::run_request scan;
    scan.program = QUILON_SCAN_BINARY;
    scan.directory = dir.path;
    scan.args = {"-m", matrix, "--model", model, "-f", "tsv", fixture_path("signal/proteins.fasta")};
    const quilon::test::run_result scanned = quilon::test::run_binary(scan);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const std::string record =
        "learned model file topology_model.txt, " + std::to_string(std::filesystem::file_size(model)) + " bytes";
    ASSERT_NE(scanned.out.find(record), std::string::npos) << scanned.out;
    EXPECT_EQ(answer_body, scanned.out);
}

}  // namespace
}  // namespace quilon::serve::test
