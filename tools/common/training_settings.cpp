/*
 * Turns option names and text values into a train_settings, checks the result, describes it as
 * note lines and runs the training with it. Two tables tie each numeric option to one field
 * through a member pointer; the parser, the name list and the notes walk the same tables, so an
 * entry added there reaches all three. The two options with word values are written out by hand
 * instead. Options are applied one at a time without regard to each other, so check_train_settings
 * belongs after the last of them and before train_matrices.
 */
#include "common/training_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/level_calibration.h"
#include "common/number_format.h"

namespace quilon::tools {

namespace {

bool parse_int(std::string_view text, std::int32_t& out) {
    // from_chars stops at the first character that is not part of the number, so the end pointer
    // is compared too: "12x" reads as 12 but ends one character short and is refused. A number too
    // large for 32 bits sets ec.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parse_real(std::string_view text, double& out) {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy. It
    // also reads "inf" and "nan", and turns "1e999" into an infinity; isfinite refuses all three.
    const std::string copy(text);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(out);
}

// An option names a field of the training run, of its counting or of its fit.
template <typename T>
struct option_field {
    // Exactly one of the three pointers is set in each table entry. field_of relies on this: it
    // takes fit_field without testing it.
    std::string_view name;
    T train_settings::*run_field;
    T count_settings::*count_field;
    T fit_settings::*fit_field;
};
using int_option = option_field<std::int32_t>;
using real_option = option_field<double>;

constexpr int_option int_options[] = {
    {"center-length", nullptr, &count_settings::center_length, nullptr},
    {"end-loop", nullptr, &count_settings::end_loop, nullptr},
    {"end-helix", nullptr, &count_settings::end_helix, nullptr},
    {"end-anchor", nullptr, &count_settings::end_anchor, nullptr},
    {"min", &train_settings::min_len, nullptr, nullptr},
    {"max", &train_settings::max_len, nullptr, nullptr},
    {"fit-iterations", nullptr, nullptr, &fit_settings::iterations},
    {"fit-slack", nullptr, nullptr, &fit_settings::center_slack},
};

constexpr real_option real_options[] = {
    {"pseudo-count", nullptr, &count_settings::pseudo_count, nullptr},
    {"center-shrink", nullptr, &count_settings::center_shrink, nullptr},
    {"end-shrink", nullptr, &count_settings::end_shrink, nullptr},
    {"background-scale", nullptr, &count_settings::background_scale, nullptr},
    {"calibrate", &train_settings::calibrate_share, nullptr, nullptr},
    {"fit-rate", nullptr, nullptr, &fit_settings::rate},
    {"fit-positive-margin", nullptr, nullptr, &fit_settings::positive_margin},
    {"fit-negative-margin", nullptr, nullptr, &fit_settings::negative_margin},
    {"fit-orientation-margin", nullptr, nullptr, &fit_settings::orientation_margin},
    {"fit-globular", nullptr, nullptr, &fit_settings::globular_weight},
    {"fit-signal", nullptr, nullptr, &fit_settings::signal_weight},
    {"fit-membrane", nullptr, nullptr, &fit_settings::membrane_weight},
    {"fit-orientation", nullptr, nullptr, &fit_settings::orientation_weight},
    {"fit-regularization", nullptr, nullptr, &fit_settings::regularization},
    {"fit-smoothing", nullptr, nullptr, &fit_settings::smoothing},
    {"fit-ramp", nullptr, nullptr, &fit_settings::ramp},
};

template <typename T, typename S>
auto& field_of(S& s, const option_field<T>& o) {
    // The returned reference is const when the settings are: apply_train_option writes through it,
    // train_settings_notes only reads.
    if (o.run_field != nullptr) return s.*o.run_field;
    if (o.count_field != nullptr) return s.counts.*o.count_field;
    return s.fit.*o.fit_field;
}

}  // namespace

std::vector<std::string_view> train_option_names() {
    std::vector<std::string_view> names;
    for (const auto& o : int_options) names.push_back(o.name);
    for (const auto& o : real_options) names.push_back(o.name);
    // These two have no table entry, so a change of either name has to be repeated in
    // apply_train_option and train_settings_notes.
    names.push_back("fit-tie");
    names.push_back("background");
    return names;
}

bool apply_train_option(std::string_view name, std::string_view value, train_settings& settings, std::string& error) {
    // Returns true because the result says whether the name is known, not whether the value was
    // good; the caller has to look at `error` as well.
    const auto bad = [&] {
        error = "bad value in --" + std::string(name) + "=" + std::string(value);
        return true;
    };
    // Integers get no range check here: "--min=0" is taken and left for check_train_settings to
    // refuse. The field is written during parsing, so after "12x" it holds 12 although `error` is
    // set; the settings are not to be used after an error.
    for (const auto& o : int_options)
        if (name == o.name) return parse_int(value, field_of(settings, o)) ? true : bad();
    for (const auto& o : real_options) {
        if (name != o.name) continue;
        double& field = field_of(settings, o);
        if (!parse_real(value, field)) return bad();
        // With --fit-rate=2e6 the number parses, but 2000000 is above 1e6, so the usual message is
        // set first and the permitted range is then appended to it.
        if (std::abs(field) > largest_setting) {
            bad();
            error += " (a number from " + fixed_number(-largest_setting, 0) + " to " + fixed_number(largest_setting, 0) + ")";
        }
        return true;
    }
    if (name == "fit-tie") {
        // The comma operator makes the assignment and then yields true as the result.
        if (value == "yes") return settings.fit.tie_mirrors = true, true;
        if (value == "no") return settings.fit.tie_mirrors = false, true;
        return bad();
    }
    if (name == "background") {
        if (value == "non-membrane") return settings.counts.non_membrane_background = true, true;
        if (value == "all") return settings.counts.non_membrane_background = false, true;
        return bad();
    }
    return false;
}

std::string check_train_settings(const train_settings& s) {
    const count_settings& c = s.counts;
    // The messages here and below spell out 30, so they have to change together with
    // max_positions.
    if (c.center_length < 1 || c.center_length > max_positions) return "the centre window must hold 1 to 30 positions";
    // Either part of an end window may be 0, but not both: 11 in the loop and 0 in the helix make
    // a window of 11 positions.
    if (c.end_loop < 0 || c.end_helix < 0 || c.end_loop + c.end_helix < 1 || c.end_loop + c.end_helix > max_positions)
        return "the end windows must hold 1 to 30 positions";
    // The comparisons on real numbers are written as a negated "good" condition, so that a NaN,
    // for which every comparison is false, is refused too.
    if (!(c.pseudo_count > 0.0)) return "the pseudo-count must be positive";
    if (!(c.center_shrink >= 0.0 && c.center_shrink <= 1.0) || !(c.end_shrink >= 0.0 && c.end_shrink <= 1.0))
        return "a shrinkage must lie between 0 and 1";
    if (!(c.background_scale > 0.0)) return "the background scale must be positive";
    // There is no lower limit, since train_matrices reads a negative share as "do not calibrate".
    if (!(s.calibrate_share < 1.0)) return "the calibration share must be below 1";
    if (s.fit.iterations < 0 || !(s.fit.rate > 0.0) || !(s.fit.regularization >= 0.0) || s.fit.center_slack < 0)
        return "the fit needs iterations >= 0, a positive rate, regularization >= 0 and slack >= 0";
    if (s.min_len < 1 || s.max_len < s.min_len) return "the helix lengths must satisfy 1 <= min <= max";
    return "";
}

std::string check_training_set(const std::vector<topology_record>& records, const train_settings& settings) {
    const training_summary found = collect_oriented_helices(records).summary;
    if (found.io_segments == 0 || found.oi_segments == 0) {
        // Names the orientation that is missing: with 3 inside-to-outside helices and no
        // outside-to-inside one, the message asks for "outside-to-inside". With neither present it
        // names no orientation.
        const char* which = found.io_segments > 0   ? "outside-to-inside "
                            : found.oi_segments > 0 ? "inside-to-outside "
                                                    : "";
        return std::string("the training files hold no ") + which +
               "membrane helix with both flanks labelled inside (1) or outside (2)";
    }
    // Counted with the same background choice as the training will use, so a set whose only usable
    // residues lie in the membrane fails here under "non-membrane".
    const letter_values background = background_counts(records, settings.counts.non_membrane_background);
    if (std::ranges::all_of(background, [](double count) { return count == 0.0; }))
        return std::string("the training files hold no residue of the 20 letters") +
               (settings.counts.non_membrane_background ? " outside the membrane" : "") +
               " to count the background frequencies from";
    return "";
}

std::vector<std::string> train_settings_notes(const train_settings& s) {
    std::string line = "options:";
    for (const auto& o : int_options) line += " --" + std::string(o.name) + "=" + std::to_string(field_of(s, o));
    for (const auto& o : real_options) line += " --" + std::string(o.name) + "=" + general_number(field_of(s, o));
    line += std::string(" --background=") + (s.counts.non_membrane_background ? "non-membrane" : "all");
    line += std::string(" --fit-tie=") + (s.fit.tie_mirrors ? "yes" : "no");
    return {line};
}

std::string train_options_help() {
    // The defaults are typed into the text, not read from the structs: 0.1, 17 and 35 repeat the
    // initial values in train_settings and have to be changed along with them.
    return "  --center-length=N     centre window on the helix midpoint (default 19)\n"
           "  --end-loop=N          end-window residues in the loop (default 11)\n"
           "  --end-helix=N         end-window residues in the helix, end residue included (default 0)\n"
           "  --end-anchor=N        the end windows score the residue N inside the helix end (default 2)\n"
           "  --pseudo-count=X      pseudo-counts per window position, spread as the background (default 1)\n"
           "  --center-shrink=X     background weight mixed into the centre matrices (default 0)\n"
           "  --end-shrink=X        background weight mixed into the end matrices (default 0.3)\n"
           "  --background=non-membrane|all  residues the background is taken from\n"
           "  --calibrate=X         share of globular training proteins (no signal peptide) left\n"
           "                        with a helix; negative: keep --background-scale (default 0.1)\n"
           "  --background-scale=X  factor on the background frequencies (default 1)\n"
           "  --min-len=N --max-len=N  helix lengths of the prediction (default 17, 35; also\n"
           "                        --min=N --max=N)\n"
           "  --fit-iterations=N    subgradient steps of the discriminative fit (default 100; 0: counting only)\n"
           "  --fit-rate=X (1) --fit-regularization=X (0.1) --fit-slack=N (2)\n"
           "  --fit-positive-margin=X --fit-negative-margin=X --fit-orientation-margin=X\n"
           "                        in hundredths (150, 150, 100)\n"
           "  --fit-globular=X --fit-signal=X --fit-membrane=X --fit-orientation=X\n"
           "                        loss weights (1, 0.5, 1, 1)\n"
           "  --fit-tie=yes|no      tie each matrix to its mirror image in the other orientation (no)\n"
           "  --fit-smoothing=X     pull of each window position toward its neighbours (0.1)\n"
           "  --fit-ramp=X          leave examples this far (hundredths) on the wrong side alone (0: none)\n";
}

trained_matrices train_matrices(const std::vector<topology_record>& records, const train_settings& settings,
                                unsigned threads) {
    trained_matrices trained = train_by_counting(records, settings.counts);
    // Used before and after the fit. A negative share makes it do nothing, which leaves the
    // background scale as the counting set it.
    const auto calibrate = [&] {
        if (settings.calibrate_share >= 0.0)
            calibrate_level(trained, records, settings.calibrate_share, settings.min_len, settings.max_len, threads);
    };
    calibrate();
    if (settings.fit.iterations > 0) {
        // The fit starts from the counted and calibrated matrices and changes them in place, so
        // the level found before no longer belongs to them and is calibrated once more.
        fit_matrices(trained, records, settings.fit, settings.min_len, settings.max_len, threads);
        calibrate();
    }
    // Assignment replaces whatever notes were there; the other two groups are appended after it.
    trained.notes = train_settings_notes(settings);
    for (const auto& note : count_settings_notes(settings.counts)) trained.notes.push_back(note);
    for (const auto& note : fit_settings_notes(settings.fit)) trained.notes.push_back(note);
    // Read last, because calibration may have moved the scale away from the --background-scale in
    // the options line.
    trained.notes.push_back("background scale in the file " + general_number(trained.background_scale));
    return trained;
}

}  // namespace quilon::tools
