// Speed of the prediction stages: one long sequence, and a whole proteome as a batch
// tool would run it, and the reading of the matrix file that every run of the program
// does. The proteome file comes from QUILON_PROTEOME, or the default path; without it the
// batch benchmark is skipped. The matrices are those of the matrix file QUILON_MATRIX
// names (the shipped default matrix, say), else of the test fixture matrix file, or built
// here when neither reads; the label of each result says which.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "prediction/helix.h"
#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "prediction/sequence_prediction.h"
#include "text/text_file.h"

namespace {

using namespace quilon;

constexpr const char* default_proteome = "/work/shared/data/proteomes/human_20416.fasta";
constexpr const char* letters = "ACDEFGHIKLMNPQRSTVWY";
// Kyte-Doolittle hydropathy of the letters above.
constexpr double hydropathy[20] = {1.8,  2.5,  -3.5, -3.5, 2.8,  -0.4, -3.2, 4.5,  -3.9, 3.8,
                                   1.9,  -3.5, -1.6, -3.5, -4.5, -0.8, -0.7, 4.2,  -0.9, -1.3};

bool is_charged_positive(char c) { return c == 'K' || c == 'R'; }

// A matrix favouring hydrophobic residues, and lysine and arginine on the window
// positions before `charge_to` (the inside flank of a helix end).
score_matrix hydropathy_matrix(std::int32_t positions, std::int32_t anchor, std::int32_t charge_to) {
    score_matrix m;
    m.positions = positions;
    m.letter_count = 20;
    m.alphabet = letters;
    m.anchor = anchor;
    for (std::int32_t i = 1; i <= positions; ++i) {
        auto& row = m.values[static_cast<std::size_t>(i)];
        for (std::size_t j = 1; j <= 20; ++j) {
            const bool flank = i < charge_to;
            const double charge = flank && is_charged_positive(letters[j - 1]) ? 0.8 : 0.0;
            row[j] = (flank ? -0.02 : 0.08) * hydropathy[j - 1] + charge;
            row[0] += row[j] / 20.0;
        }
    }
    return m;
}

matrix_set built_in_matrices() {
    matrix_set m;
    m.io_center = hydropathy_matrix(19, 10, 0);
    m.oi_center = hydropathy_matrix(19, 10, 0);
    m.io_nt = hydropathy_matrix(13, 12, 5);
    m.oi_nt = hydropathy_matrix(13, 12, 0);
    m.io_ct = hydropathy_matrix(13, 2, 0);
    m.oi_ct = hydropathy_matrix(13, 2, 5);
    return m;
}

// The matrix file QUILON_MATRIX names, else the test fixture matrix file, when it is there;
// empty when there is neither.
std::string bench_matrix_file() {
    const char* named = std::getenv("QUILON_MATRIX");
    const std::string file = named != nullptr ? named : QUILON_FIXTURE_MATRIX;
    return std::filesystem::exists(file) ? file : std::string();
}

// The matrices of that file when it reads without error, otherwise the matrices built above.
struct bench_matrix_set {
    matrix_set matrices;
    std::string label = "built-in matrices";
};

bench_matrix_set load_bench_matrices() {
    bench_matrix_set result;
    if (const std::string file = bench_matrix_file(); !file.empty()) {
        console con;
        open_console(con);
        if (load_matrix_set(con, file, result.matrices)) {
            result.label = "matrix file " + std::filesystem::path(file).filename().string();
            return result;
        }
    }
    result.matrices = built_in_matrices();
    return result;
}

const bench_matrix_set& bench_matrices() {
    static const bench_matrix_set matrices = load_bench_matrices();
    return matrices;
}

// Soluble stretches with a hydrophobic one of 20 residues about every 70.
std::string synthetic_sequence(std::size_t n) {
    std::mt19937 rng(6000);
    std::uniform_int_distribution<std::size_t> any(0, 19);
    const std::string hydrophobic = "AILMFVWC";
    std::uniform_int_distribution<std::size_t> oily(0, hydrophobic.size() - 1);
    std::string residues;
    while (residues.size() < n) {
        for (int k = 0; k < 50; ++k) {
            residues += letters[any(rng)];
        }
        for (int k = 0; k < 20; ++k) {
            residues += hydrophobic[oily(rng)];
        }
    }
    residues.resize(n);
    return residues;
}

std::vector<std::string> read_fasta(const std::string& path) {
    std::vector<std::string> sequences;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '>') {
            sequences.emplace_back();
            continue;
        }
        if (sequences.empty()) {
            continue;
        }
        for (const char c : line) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                sequences.back() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
    }
    return sequences;
}

const std::vector<std::string>& proteome() {
    static const std::vector<std::string> sequences = [] {
        const char* path = std::getenv("QUILON_PROTEOME");
        return read_fasta(path != nullptr ? path : default_proteome);
    }();
    return sequences;
}

void count_residues(benchmark::State& state, std::size_t residues_per_iteration) {
    state.counters["residues/s"] = benchmark::Counter(
        static_cast<double>(residues_per_iteration) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

// The seven sections read from the matrix file and converted, as every run does.
void matrix_file(benchmark::State& state) {
    const std::string file = bench_matrix_file();
    if (file.empty()) {
        state.SkipWithError("no matrix file (set QUILON_MATRIX)");
        return;
    }
    console con;
    open_console(con);
    for (auto _ : state) {
        matrix_set matrices;
        benchmark::DoNotOptimize(load_matrix_set(con, file, matrices));
    }
    state.SetLabel(file);
}
BENCHMARK(matrix_file)->Unit(benchmark::kMicrosecond);

void profiles_6000(benchmark::State& state) {
    const matrix_set& matrices = bench_matrices().matrices;
    const std::string residues = synthetic_sequence(6000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_profiles(matrices, residues));
    }
    state.SetLabel(bench_matrices().label);
    count_residues(state, residues.size());
}
BENCHMARK(profiles_6000);

void scores_6000(benchmark::State& state) {
    const std::string residues = synthetic_sequence(6000);
    const profile_set profiles = compute_profiles(bench_matrices().matrices, residues);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_helix_scores(profiles, 17, 35));
    }
    count_residues(state, residues.size());
    state.SetLabel(bench_matrices().label);
}
BENCHMARK(scores_6000);

void candidates_6000(benchmark::State& state) {
    const std::string residues = synthetic_sequence(6000);
    const profile_set profiles = compute_profiles(bench_matrices().matrices, residues);
    const helix_scores scores = compute_helix_scores(profiles, 17, 35);
    const auto n = static_cast<std::int32_t>(residues.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(collect_helices(profiles, scores, n, 17, 35));
    }
    count_residues(state, residues.size());
    state.SetLabel(bench_matrices().label);
}
BENCHMARK(candidates_6000);

void predict_6000(benchmark::State& state) {
    const matrix_set& matrices = bench_matrices().matrices;
    const std::string residues = synthetic_sequence(6000);
    std::size_t helices = 0;
    for (auto _ : state) {
        const sequence_prediction p = predict_sequence(matrices, residues, 17, 35);
        helices = p.candidates.io_helices.size() + p.candidates.oi_helices.size();
        benchmark::DoNotOptimize(p);
    }
    count_residues(state, residues.size());
    state.counters["candidates"] = static_cast<double>(helices);
    state.SetLabel(bench_matrices().label);
}
BENCHMARK(predict_6000);

// The whole proteome per iteration; with several threads each takes every threads-th
// sequence.
void predict_proteome(benchmark::State& state) {
    const std::vector<std::string>& batch = proteome();
    if (batch.empty()) {
        state.SkipWithError("no proteome file (set QUILON_PROTEOME)");
        return;
    }
    const matrix_set& matrices = bench_matrices().matrices;
    const auto step = static_cast<std::size_t>(state.threads());
    std::size_t residues = 0;
    for (std::size_t k = static_cast<std::size_t>(state.thread_index()); k < batch.size(); k += step) {
        residues += batch[k].size();
    }
    for (auto _ : state) {
        for (std::size_t k = static_cast<std::size_t>(state.thread_index()); k < batch.size(); k += step) {
            benchmark::DoNotOptimize(predict_sequence(matrices, batch[k], 17, 35));
        }
    }
    count_residues(state, residues);
    state.SetLabel(bench_matrices().label);
}
BENCHMARK(predict_proteome)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace
