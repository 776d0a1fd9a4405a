// Work spread over threads: every call made once for any number of threads, and a system
// that refuses threads ends quilon-train and quilon-eval with a message and status 1,
// having written nothing, where they used to abort.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/parallel_work.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#else
constexpr bool under_address_sanitizer = false;
#endif

TEST(RunParallel, MakesEveryCallOnceForAnyNumberOfThreads) {
    for (const unsigned threads : {0u, 1u, 3u, 64u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " calls");
            std::vector<std::atomic<int>> calls(count);
            run_parallel(count, threads, [&](std::size_t k) { ++calls[k]; });
            for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(calls[k].load(), 1) << k;
        }
    }
}

struct refusal_case {
    const char* name;
    std::string command;  // for sh; $TRAIN and $EVAL name the tools
    std::string err;
};

// A limit on the address space that 1024 thread stacks of 8 MiB exceed, well above what
// the runs need otherwise.
constexpr const char* few_threads_fit = "ulimit -s 8192 && ulimit -v 1000000 && exec ";

TEST(ThreadsRefused, EndTheRunWithAMessageAndWriteNothing) {
    if (under_address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory exceeds any address-space limit";
    const std::string refused = "cannot start 1024 threads (Resource temporarily unavailable; try fewer with --threads)";
    const refusal_case cases[] = {
        {"train", "$TRAIN -t 1024 --out=out.tab a.3line", "quilon-train: " + refused + "; nothing was written\n"},
        {"train signal peptides", "$TRAIN --signal-peptides -t 1024 --out=out.tab a.3line",
         "quilon-train: " + refused + "; nothing was written\n"},
        {"eval", "$EVAL --matrix=matrix.tab -t 1024 --tsv=out.tsv a.3line", "quilon-eval: " + refused + "\n"},
        {"eval --cv", "$EVAL --cv --fit-iterations=2 -t 1024 --tsv=out.tsv a.3line b.3line",
         "quilon-eval: " + refused + "\n"},
    };
    const std::string records = test::read_file(QUILON_FIXTURES "/topology/real_records.3line");
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::temp_dir dir;
        const fs::path work = dir.path / "work";
        const fs::path scratch = dir.path / "tmp";  // $TMPDIR: the folds' folder must be gone at the end
        fs::create_directory(work);
        fs::create_directory(scratch);
        test::write_file(work / "a.3line", records);
        test::write_file(work / "b.3line", records);
        test::write_file(work / "matrix.tab", test::read_file(QUILON_SOURCE_DIR "/data/matrix.tab"));
        const test::run_result r = test::run_binary({"/bin/sh",
                                                     {"-c", few_threads_fit + c.command},
                                                     work,
                                                     "",
                                                     {"TRAIN=" QUILON_TRAIN_BINARY, "EVAL=" QUILON_EVAL_BINARY,
                                                      "TMPDIR=" + scratch.string()},
                                                     "",
                                                     false});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(work / "out.tab"));
        EXPECT_FALSE(fs::exists(work / "out.tsv"));
        EXPECT_TRUE(fs::is_empty(scratch)) << "a temporary file was left behind";
    }
}

}  // namespace
}  // namespace quilon::tools
