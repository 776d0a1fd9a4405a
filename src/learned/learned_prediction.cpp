// The learned model as front ends use it: the network (or an ensemble's members) and its
// decoder settings read from one file, and the decoded topology of a sequence.

#include <memory>
#include <utility>

#include "learned/learned_model.h"
#include "learned/topology_decoder.h"

namespace quilon {

learned_model_load load_learned_model(const std::string& path) {
    model_file_bytes file = learned_model_file_bytes(path);
    if (!file.error.empty()) return {{}, std::move(file.error)};
    return load_learned_model_bytes(file.bytes, path);
}

learned_model_load load_learned_model_bytes(std::string_view bytes, const std::string& path) {
    learned_model_read read = read_learned_model_bytes(bytes, path);
    if (!read.error.empty()) return {{}, std::move(read.error)};
    learned_topology_model loaded;
    loaded.decoder = read.file.decoder;  // the reader refuses settings that are not usable
    loaded.multiply_adds_per_residue = multiply_adds_per_residue(read.file.members);
    loaded.members = std::make_shared<const std::vector<learned_model>>(std::move(read.file.members));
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
    if (model.members == nullptr || model.members->empty()) return prediction;
    std::vector<float> log_probabilities =
        ensemble_log_probabilities(*model.members, residues, workspace.activations, workspace.member_sums);
    // The settings were checked when the model was loaded, so decoding cannot fail.
    prediction.topology = decode_topology(log_probabilities, model.decoder).topology;
    if (keep_probabilities) prediction.log_probabilities = std::move(log_probabilities);
    return prediction;
}

}  // namespace quilon
