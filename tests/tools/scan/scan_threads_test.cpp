// quilon-scan over many chunks: the output is the same for every thread count and every
// way the input comes in (plain, gzip, standard input), long entries included; the
// progress line; the thread cap and a thread the system refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>

#include "common/sequence_input.h"
#include "common/parallel_work.h"
#include "common/prediction_pool.h"
#include "scan/scan_options.h"
#include "scan/scan_progress.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

using test::run_scan;
using test::synthetic_proteome;

// Runs the scanner on synthetic proteomes and compares whole outputs: one thread on a plain file
// gives the reference, and other thread counts or input routes must give the same bytes. Input
// text is built in memory, written to a temporary directory plain or as gzip, and passed to
// run_scan. The progress tests check the text by itself, then when it appears, the last of them on
// a pseudo-terminal through scan_main. The thread tests cover the cap and a refused thread; the
// latter runs in a child process, so that its process limit does not fall on the test program.
void write_gzip(const std::string& path, const std::string& content) {
    gzFile file = gzopen(path.c_str(), "wb1");
    ASSERT_NE(file, nullptr);
    for (std::size_t done = 0; done < content.size();) {
        // gzwrite takes an unsigned length and returns an int, so the text goes in pieces of at
        // most 1 MiB (1 << 20), which fit both; the last piece is whatever remains.
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(content.size() - done, 1 << 20));
        ASSERT_EQ(gzwrite(file, content.data() + done, piece), static_cast<int>(piece));
        done += piece;
    }
    // gzclose writes out what zlib still holds and the gzip trailer, so a write error may show
    // here first.
    ASSERT_EQ(gzclose(file), Z_OK);
}

// Several chunks of ordinary proteins around entries that are predicted one at a time
// (longer than long_entry_residues) and one too large for a chunk, read whole.
std::string proteome_with_long_entries() {
    const std::string ordinary = synthetic_proteome(2500, 5);
    std::string longer;
    // Each round adds 14 letters and 0 to 4 D's, so the hydrophobic stretches do not recur at one
    // fixed distance. The loop stops at most 17 letters past three times long_entry_residues.
    for (std::size_t k = 0; longer.size() < 3 * long_entry_residues; ++k) longer += "MKLLVILAVLLGSS" + std::string(k % 5, 'D');
    std::string whole;
    // The size counted is in bytes: blanks and digits make up more than half of each line, so the
    // entry outgrows a chunk with far fewer residues than bytes.
    for (std::size_t k = 0; whole.size() < 2 * most_chunk_bytes; ++k) whole += "LLIVFAGG          123 \n";
    return ordinary.substr(0, ordinary.size() / 2) + ">long one\n" + longer + "\n>whole read\n" + whole +
           ordinary.substr(ordinary.size() / 2) + ">\nMKVLLAVLLAILLFVGAVLLWLRK\n>long two\n" + longer + "\n";
}

// Four formats, three thread counts and three inputs make 36 runs, each held against the
// single-threaded run of its format on the plain file.
TEST(ScanThreads, OutputIsTheSameForEveryThreadCountAndEveryInput) {
    const quilon::test::temp_dir dir;
    const std::string content = proteome_with_long_entries();
    const std::string plain = (dir.path / "p.fasta").string();
    const std::string gz = plain + ".gz";
    quilon::test::write_file(plain, content);
    write_gzip(gz, content);
    for (const char* format : {"tsv", "3line", "jsonl", "gff3"}) {
        const test::tool_output one = run_scan({"--format", format, "--threads", "1", plain});
        ASSERT_EQ(one.status, 0) << one.err;
        // The long entries hold more candidate helices than the matrix method looks for.
        for (const std::string& line : test::split_lines(one.err))
            ASSERT_NE(line.find("candidate helices of one orientation"), std::string::npos) << line;
        // One thread is tried again because the reference run read the plain file, not the gzip
        // file or standard input.
        for (const char* threads : {"1", "3", "8"}) {
            for (const std::string& input : {plain, gz, std::string("-")}) {
                const test::tool_output many =
                    run_scan({"--format", format, "--threads", threads, input}, input == "-" ? content : "");
                EXPECT_EQ(many.status, 0) << many.err;
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large outputs on
                // a failure.
                EXPECT_TRUE(many.out == one.out) << format << " with " << threads << " threads from " << input;
            }
        }
    }
}

TEST(ScanThreads, AFileStoppedInTheMiddleKeepsWhatCameBeforeAndTheNextFileIsRead) {
    const quilon::test::temp_dir dir;
    const std::string ordinary = synthetic_proteome(3000, 9);
    const std::string mixed = (dir.path / "mixed.fasta").string();
    const std::string good = (dir.path / "good.fasta").string();
    const std::string before = (dir.path / "before.fasta").string();
    // The EMBL entry stands between two copies of the same proteins. Output equal to that of
    // before.fasta and good.fasta shows three things: the first copy is kept whole, the second is
    // not read, and the next file still is.
    quilon::test::write_file(mixed, ordinary + "ID   X; SV 1\nSQ   x\n  MKV\n//\n" + ordinary);
    quilon::test::write_file(before, ordinary);
    quilon::test::write_file(good, ">g\nMKV\n");
    // The line number is that of the "ID" line: the newlines before it plus one, which holds as
    // long as the proteome ends in a newline.
    const std::int64_t line = std::count(ordinary.begin(), ordinary.end(), '\n') + 1;
    const test::tool_output expected = run_scan({"--threads", "1", before, good});
    for (const char* threads : {"1", "4"}) {
        const test::tool_output r = run_scan({"--threads", threads, mixed, good});
        // The run still fails as a whole, although everything it could read has been predicted and
        // written.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quilon-scan: " + mixed + ", line " + std::to_string(line) +
                             ": an EMBL/UniProt entry inside a FASTA file; the rest is not read\n");
        EXPECT_TRUE(r.out == expected.out) << threads;
    }
}

// ---- progress ----------------------------------------------------------------------

TEST(ScanThreads, ProgressTextNamesEntriesResiduesSpeedAndShare) {
    // 6,780,000 residues in 2 s give 3.39 M per second; a share of 0.425 is shown as 42, not 43.
    // Counts such as 12345 are written in full, while 2,500,000 becomes 2.50 M.
    EXPECT_EQ(progress_text(12345, 6780000, 2.0, 0.425), "12345 entries, 6.78 M residues, 3.39 M residues/s, 42 % read");
    // A negative share means that it is not known, and the text then ends after the speed.
    EXPECT_EQ(progress_text(2500000, 1230000000, 10.0, -1), "2.50 M entries, 1.23 G residues, 123.00 M residues/s");
    // With no time elapsed the speed must come out as 0, not as the result of a division by zero.
    EXPECT_EQ(progress_text(0, 0, 0.0, -1), "0 entries, 0 residues, 0 residues/s");
}

TEST(ScanThreads, ProgressGoesToStandardErrorOnlyWhenAskedOrATerminal) {
    const quilon::test::temp_dir dir;
    const std::string plain = (dir.path / "p.fasta").string();
    const std::string gz = plain + ".gz";
    const std::string content = synthetic_proteome(2000);
    quilon::test::write_file(plain, content);
    write_gzip(gz, content);
    const test::tool_output quiet = run_scan({plain});
    EXPECT_EQ(quiet.err, "");  // standard error is a file here
    for (const std::string& input : {plain, gz}) {
        const test::tool_output shown = run_scan({"--progress", input});
        EXPECT_EQ(shown.status, 0);
        EXPECT_TRUE(shown.out == quiet.out);
        ASSERT_FALSE(shown.err.empty());
        // The carriage return lets each update overwrite the one before it; the closing newline
        // puts whatever is printed next on a line of its own.
        EXPECT_EQ(shown.err.front(), '\r');
        EXPECT_EQ(shown.err.back(), '\n');
        EXPECT_NE(shown.err.find("quilon-scan: 2000 entries, "), std::string::npos) << shown.err;
        EXPECT_NE(shown.err.find(" residues/s"), std::string::npos);
        // The share read is known for a plain file only.
        EXPECT_EQ(shown.err.find("% read") != std::string::npos, input == plain) << shown.err;
        // With both options given in this order, --no-progress wins.
        EXPECT_EQ(run_scan({"--progress", "--no-progress", input}).err, "");
    }
}

TEST(ScanThreads, ProgressIsShownWhenStandardErrorIsATerminal) {
    // The scanner gets one end of a pseudo-terminal as standard error and the test reads the
    // other. O_NOCTTY keeps it from becoming the controlling terminal of the test program; grantpt
    // and unlockpt must come before the other end is opened.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    const quilon::test::temp_dir dir;
    const std::string input = (dir.path / "p.fasta").string();
    quilon::test::write_file(input, synthetic_proteome(50));
    const auto out_path = dir.path / "out";
    tool_streams streams;
    streams.in_fd = ::open("/dev/null", O_RDONLY);
    streams.out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    streams.err_fd = screen;
    for (const bool asked_not_to : {false, true}) {
        std::vector<std::string> args = {"--method", "matrix", "--matrix", test::matrix_fixture(), input};
        if (asked_not_to) args.insert(args.begin(), "--no-progress");
        EXPECT_EQ(scan_main(args, "quilon-scan", streams), 0);
        std::string seen(4096, '\0');
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        // The terminal has been made non-blocking, because the pass with --no-progress writes
        // nothing and a plain read would wait for ever. That read gives -1, which the next line
        // turns into an empty string.
        const ssize_t got = ::read(terminal, seen.data(), seen.size());
        seen.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        EXPECT_EQ(seen.find("50 entries") != std::string::npos, !asked_not_to) << seen;
    }
    for (int fd : {streams.in_fd, streams.out_fd, screen, terminal}) ::close(fd);
}

// ---- threads -----------------------------------------------------------------------

TEST(ScanThreads, ThreadsBeyondFourPerCoreAreNotStarted) {
    const std::string input = test::proteins_fasta();
    const test::tool_output one = run_scan({"--threads", "1", input});
    // With 8 cores the cap is 32 threads. From 256 cores on, 1024 is within the cap and no message
    // is expected, hence the condition below.
    const int most = most_threads_per_core * available_cores();
    const test::tool_output capped = run_scan({"--threads", "1024", input});
    EXPECT_EQ(capped.status, 0);
    EXPECT_EQ(capped.out, one.out);
    if (most < 1024) {
        EXPECT_EQ(capped.err, "quilon-scan: --threads 1024 is more than 4 per core (" +
                                  std::to_string(available_cores()) + " cores); using " + std::to_string(most) + "\n");
    }
}

// The child process may own a single process only (as another user when the tests run as
// root, who is not held to the limit), so that no thread can be started.
TEST(ScanThreads, ARefusedThreadIsAMessageAndTheScanGoesOn) {
    const quilon::test::temp_dir dir;
    const auto out_path = dir.path / "out";
    const auto err_path = dir.path / "err";
    // Both files are opened before the fork, while the process still has its own rights: the child
    // may become a user who cannot create files in this directory.
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        const uid_t nobody = 65534;
        // The group must change first, since after setuid the process no longer has the right to
        // change it. The child leaves by _exit so that it does not run the parent's cleanup; 126,
        // 125 and 127 tell a failed change of user, limit and exec apart.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(126);
        // The leak checker of a sanitizer build needs a thread of its own at exit.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // The limit counts the threads of the user, and the child's main thread already uses up
        // the one allowed, so starting another fails with EAGAIN, whose text the message below
        // carries.
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(125);
        const std::string matrix = test::matrix_fixture();
        const std::string input = test::proteins_fasta();
        ::execl(QUILON_SCAN_BINARY, "quilon-scan", "--method", "matrix", "--matrix", matrix.c_str(), "--threads", "4", input.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out_fd);
    ::close(err_fd);
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << quilon::test::read_file(err_path);
    EXPECT_EQ(quilon::test::read_file(err_path),
              "quilon-scan: could not start more than 1 of 4 threads (Resource temporarily unavailable); going on "
              "with 1\n");
    // The work meant for four threads must be done in full by the one that runs.
    EXPECT_EQ(quilon::test::read_file(out_path), run_scan({"--threads", "1", test::proteins_fasta()}).out);
}

}  // namespace
}  // namespace quilon::tools
