// The learned model as front ends use it: the network and its decoder settings read from
// one file, and the decoded topology of a sequence.

#include <memory>
#include <utility>

#include "learned/learned_model.h"
#include "learned/topology_decoder.h"

namespace quilon {

learned_model_load load_learned_model(const std::string& path) {
    learned_model_read read = read_learned_model(path);
    if (!read.error.empty()) return {{}, std::move(read.error)};
    learned_topology_model loaded;
    for (const auto& [name, value] : read.model.decoder_section) {
        if (std::string problem = set_decoder_setting(loaded.decoder, name, value); !problem.empty()) {
            return {{}, path + ": decoder " + problem};
        }
    }
    if (std::string problem = decoder_settings_problem(loaded.decoder); !problem.empty()) {
        return {{}, path + ": decoder " + problem};
    }
    loaded.multiply_adds_per_residue = multiply_adds_per_residue(read.model);
    loaded.network = std::make_shared<const learned_model>(std::move(read.model));
    return {std::move(loaded), {}};
}

learned_prediction predict_learned(const learned_topology_model& model, std::string_view residues,
                                   bool keep_probabilities) {
    learned_workspace workspace;
    return predict_learned(model, residues, keep_probabilities, workspace);
}

learned_prediction predict_learned(const learned_topology_model& model, std::string_view residues,
                                   bool keep_probabilities, learned_workspace& workspace) {
    learned_prediction prediction;
    if (model.network == nullptr) return prediction;
    std::vector<float> log_probabilities = residue_log_probabilities(*model.network, residues, workspace.activations);
    // The settings were checked when the model was loaded, so decoding cannot fail.
    prediction.topology = decode_topology(log_probabilities, model.decoder).topology;
    if (keep_probabilities) prediction.log_probabilities = std::move(log_probabilities);
    return prediction;
}

}  // namespace quilon
