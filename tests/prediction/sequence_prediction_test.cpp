/*
 * Checks that predict_sequence gives equal results when four threads call it at once on one shared
 * const matrix set, and that preferred_topology returns a pointer into the prediction it is given,
 * or null while the verdict names no model.
 */
#include "prediction/sequence_prediction.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "prediction/prediction_inputs.h"

namespace quilon {
namespace {

TEST(predict_sequence, gives_the_same_results_in_parallel_threads) {
    std::mt19937 rng(2718);
    const matrix_set matrices = test::random_matrix_set(rng);
    std::vector<std::string> batch;
    for (int k = 0; k < 24; ++k) {
        batch.push_back(test::random_residues(rng, std::uniform_int_distribution<std::size_t>(0, 7000)(rng)));
    }
    std::vector<sequence_prediction> alone;
    for (const std::string& residues : batch) {
        alone.push_back(predict_sequence(matrices, residues, 17, 35));
    }
    constexpr std::size_t thread_count = 4;
    std::vector<sequence_prediction> parallel(batch.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes sequences t, t + 4, t + 8 and so on: thread 1 fills entries 1, 5, 9
            // up to 21 of the 24. No two threads write the same element, and parallel has its full
            // size beforehand, since growing it here would be a data race.
            for (std::size_t k = t; k < batch.size(); k += thread_count) {
                parallel[k] = predict_sequence(matrices, batch[k], 17, 35);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
        EXPECT_TRUE(parallel[k] == alone[k]) << "sequence " << k;
    }
}

TEST(preferred_topology, points_at_the_model_the_verdict_names) {
    sequence_prediction p;
    EXPECT_EQ(preferred_topology(p), nullptr);
    p.verdict.preferred = preferred_model::n_terminus_inside;
    EXPECT_EQ(preferred_topology(p), &p.inside);
    p.verdict.preferred = preferred_model::n_terminus_outside;
    EXPECT_EQ(preferred_topology(p), &p.outside);
}

}  // namespace
}  // namespace quilon
