// The signal-peptide model file: the input is the file's text. A text that parses writes
// back to a text that parses to the same model; with the model, the site search equals a
// plain enumeration of every split on sequences of several lengths, and the prediction
// behind a signal peptide keeps its positions inside the sequence.
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "harness.h"
#include "prediction/signal_sites_reference.h"
#include "quilon.h"

namespace {

using namespace quilon;

// Sequences that pass every model length: short ones, and one past the longest signal peptide.
std::vector<std::string> probe_sequences() {
    const std::string letters = "MKKLLLALAVAVLLAGCSSAQAEPTRDGHWYFIVNX";
    std::vector<std::string> sequences{"", "M", "MKLLVLAL"};
    for (const std::size_t n : {40u, 90u, 230u}) {
        std::string s;
        for (std::size_t k = 0; k < n; ++k) s += letters[(k * 7 + k / 5) % letters.size()];
        sequences.push_back(s);
    }
    return sequences;
}

const matrix_set& default_matrices() {
    static const auto matrices = [] {
        auto loaded = std::make_unique<matrix_set>();
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        fuzz::require(load_matrix_file(QUILON_FUZZ_MATRIX, null_fd, *loaded), "the default matrix does not load");
        ::close(null_fd);
        return loaded;
    }();
    return *matrices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fuzz::in_process_stage stage;
    const signal_model_read read = parse_signal_peptide_model(text);
    if (!read.error.empty()) return 0;
    const signal_model_read again = parse_signal_peptide_model(signal_peptide_model_text(read.model, {"note"}));
    fuzz::require(again.error.empty(), "a model written back does not parse: " + again.error);
    fuzz::require(again.model == read.model, "a model written back parses to another model");
    static const std::vector<std::string> sequences = probe_sequences();
    for (const std::string& residues : sequences) {
        fuzz::require(signal_sites(read.model, residues) == reference::enumerated_sites(read.model, residues),
                      "the site search differs from the enumeration of every split");
        const signal_prediction predicted =
            predict_with_signal_peptide(default_matrices(), read.model, residues, 17, 35);
        const std::int32_t cut = predicted.signal.length();
        fuzz::require(cut >= 0 && cut < std::max<std::int32_t>(1, static_cast<std::int32_t>(residues.size())),
                      "a signal peptide beyond the sequence");
        for (const auto* helices : {&predicted.prediction.candidates.io_helices, &predicted.prediction.candidates.oi_helices})
            for (const helix& h : *helices)
                fuzz::require(h.from_pos > cut && h.to_pos <= static_cast<std::int32_t>(residues.size()),
                              "a helix inside the signal peptide or beyond the sequence");
    }
    return 0;
}
