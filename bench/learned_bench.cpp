// Speed of the learned model's forward pass (the shipped weights, data/topology_model.txt)
// beside the matrix method's prediction of the same sequence in the same run: one protein
// of typical length and one long enough to take several windows; and of an ensemble of
// three copies of the shipped network, the cost of combining members beside their passes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "learned/learned_model.h"

namespace {

using namespace quilon;

std::string random_protein(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> letter(0, 19);
    std::string residues;
    for (std::size_t k = 0; k < length; ++k) residues += "ACDEFGHIKLMNPQRSTVWY"[letter(rng)];
    return residues;
}

void learned_forward_pass(benchmark::State& state) {
    const learned_model_read read = read_learned_model(QUILON_LEARNED_MODEL);
    if (!read.error.empty()) {
        state.SkipWithError(read.error.c_str());
        return;
    }
    const learned_model& model = read.file.members.front();
    const std::string residues = random_protein(static_cast<std::size_t>(state.range(0)), 15);
    for (auto _ : state) benchmark::DoNotOptimize(residue_log_probabilities(model, residues));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(std::to_string(multiply_adds_per_residue(model)) + " multiply-adds per residue");
}
BENCHMARK(learned_forward_pass)->Arg(400)->Arg(20000)->Unit(benchmark::kMillisecond);

void learned_ensemble_of_three(benchmark::State& state) {
    const learned_model_read read = read_learned_model(QUILON_LEARNED_MODEL);
    if (!read.error.empty()) {
        state.SkipWithError(read.error.c_str());
        return;
    }
    const std::vector<learned_model> members(3, read.file.members.front());
    const std::string residues = random_protein(static_cast<std::size_t>(state.range(0)), 15);
    // Working memory allocated anew in every run, as for the single network above.
    for (auto _ : state) {
        std::vector<float> working;
        std::vector<double> sums;
        benchmark::DoNotOptimize(ensemble_log_probabilities(members, residues, working, sums));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(std::to_string(multiply_adds_per_residue(members)) + " multiply-adds per residue");
}
BENCHMARK(learned_ensemble_of_three)->Arg(400)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
