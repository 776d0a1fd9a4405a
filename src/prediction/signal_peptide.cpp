// Signal peptides: the site search over every split of each site, the signal-anchor test
// and the prediction behind a signal peptide (the model file is read and written in
// src/matrix).
#include "prediction/signal_peptide.h"

#include <algorithm>
#include <limits>

#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "prediction/sequence_prediction.h"

namespace quilon {

namespace {

// Letter index 0..19 of every byte value; unknown_letter for bytes outside the alphabet.
constexpr std::uint8_t unknown_letter = signal_letters;
using letter_index_table = std::array<std::uint8_t, 256>;

constexpr letter_index_table build_letter_index() {
    letter_index_table table{};
    table.fill(unknown_letter);
    for (std::size_t j = 0; j < signal_alphabet.size(); ++j)
        table[static_cast<unsigned char>(signal_alphabet[j])] = static_cast<std::uint8_t>(j);
    return table;
}
constexpr letter_index_table letter_index = build_letter_index();

std::int32_t length_value(const region_model& region, std::int32_t length) {
    return region.length_scores[static_cast<std::size_t>(length - region.shortest)];
}

// Positions a site search looks at: the signal peptide itself and what lies behind it.
constexpr std::size_t scan_positions = most_signal_residues + widest_offset + 1;
using position_values = std::array<std::int32_t, scan_positions>;

// Everything one search needs, kept off the heap; index p is sequence position p (or
// site p). The arrays are filled before they are read, up to `reach` or `last`.
struct site_search {
    std::int32_t last = 0;   // sites 1..last
    std::int32_t reach = 0;  // positions 1..reach are looked at
    std::array<std::uint8_t, scan_positions> letters;
    position_values n_sum;    // prefix sums of the region compositions
    position_values h_sum;
    position_values c_sum;
    position_values mature_sum;
    position_values n_part;   // n-region 1..a with its length, less h_sum[a]
    position_values front;    // best n- and h-region ending at b, less c_sum[b]
    position_values split;    // best split of site c
    position_values context;  // the cleavage rows and the mature window of site c
};

// Below any score a split can reach; values near it stand for "no split".
constexpr std::int32_t no_split = std::numeric_limits<std::int32_t>::min() / 4;
bool is_split(std::int32_t value) { return value > no_split / 2; }

// The letters of positions 1..reach and the prefix sums of the three region
// compositions and of the mature one.
void fill_prefixes(const signal_peptide_model& model, std::string_view residues, site_search& search) {
    const letter_scores& n_row = model.n_region.composition;
    const letter_scores& h_row = model.h_region.composition;
    const letter_scores& c_row = model.c_region.composition;
    const letter_scores& mature_row = model.mature;
    search.n_sum[0] = search.h_sum[0] = search.c_sum[0] = search.mature_sum[0] = 0;
    for (std::size_t p = 1; p <= static_cast<std::size_t>(search.reach); ++p) {
        const std::uint8_t j = search.letters[p] = letter_index[static_cast<unsigned char>(residues[p - 1])];
        search.n_sum[p] = search.n_sum[p - 1] + n_row[j];
        search.h_sum[p] = search.h_sum[p - 1] + h_row[j];
        search.c_sum[p] = search.c_sum[p - 1] + c_row[j];
        search.mature_sum[p] = search.mature_sum[p - 1] + mature_row[j];
    }
}

std::int32_t at(const position_values& values, std::int32_t p) { return values[static_cast<std::size_t>(p)]; }

std::int32_t span_sum(const position_values& sums, std::int32_t after, std::int32_t last) {
    return at(sums, last) - at(sums, after);
}

// The n-region 1..a with its length, less the h-region sums up to a.
std::int32_t n_part(const signal_peptide_model& model, const site_search& search, std::int32_t a) {
    return at(search.n_sum, a) + length_value(model.n_region, a) - at(search.h_sum, a);
}

// target[p + length] = max(target[p + length], source[p] + the region's value of that
// length), for every region length and every p from `first` to `last_source` whose
// target lies at or below `last`. One pass per length keeps the inner loop long.
void raise_by_length(position_values& target, const position_values& source, std::int32_t first,
                     std::int32_t last_source, const region_model& region, std::int32_t last) {
    for (std::int32_t length = region.shortest; length <= region.longest(); ++length) {
        const std::int32_t value = length_value(region, length);
        const std::int32_t end = std::min(last_source, last - length);
        for (std::int32_t p = first; p <= end; ++p) {
            std::int32_t& slot = target[static_cast<std::size_t>(p + length)];
            slot = std::max(slot, source[static_cast<std::size_t>(p)] + value);
        }
    }
}
// front[b]: the best n-region and h-region ending at b, less c_sum[b]. Entries near
// no_split stand for none; adding a region value to them leaves them there.
void fill_fronts(const signal_peptide_model& model, site_search& search) {
    const std::size_t end = static_cast<std::size_t>(search.last) + 1;
    std::fill(search.front.begin(), search.front.begin() + end, no_split);
    std::fill(search.n_part.begin(), search.n_part.begin() + end, no_split);
    const std::int32_t last_n = std::min(search.last, model.n_region.longest());
    for (std::int32_t a = model.n_region.shortest; a <= last_n; ++a)
        search.n_part[static_cast<std::size_t>(a)] = n_part(model, search, a);
    raise_by_length(search.front, search.n_part, model.n_region.shortest, last_n, model.h_region, search.last);
    for (std::size_t b = 1; b < end; ++b)
        if (is_split(search.front[b])) search.front[b] += search.h_sum[b] - search.c_sum[b];
        else search.front[b] = no_split;
}

// split[c]: the best split of site c, no_split when there is none.
void fill_splits(const signal_peptide_model& model, site_search& search) {
    const std::size_t end = static_cast<std::size_t>(search.last) + 1;
    std::fill(search.split.begin(), search.split.begin() + end, no_split);
    raise_by_length(search.split, search.front, model.n_region.shortest + model.h_region.shortest,
                    std::min(search.last, model.n_region.longest() + model.h_region.longest()), model.c_region,
                    search.last);
    for (std::size_t c = 1; c < end; ++c)
        if (is_split(search.split[c])) search.split[c] += search.c_sum[c];
        else search.split[c] = no_split;
}

std::int32_t best_downstream(const signal_peptide_model& model) {
    return *std::max_element(model.downstream.begin(), model.downstream.end());
}

// An upper bound of every site's score: split[c] is at most c_sum[c] plus the best front
// and the best c-region length.
std::int64_t score_bound(const signal_peptide_model& model, const site_search& search) {
    const auto end = static_cast<std::size_t>(search.last) + 1;
    const std::int32_t front = *std::max_element(search.front.begin() + 1, search.front.begin() + end);
    if (!is_split(front)) return no_split;
    std::int32_t rest = no_split;
    for (std::size_t c = 1; c < end; ++c) rest = std::max(rest, search.c_sum[c] + search.context[c]);
    return std::int64_t{front} + rest +
           *std::max_element(model.c_region.length_scores.begin(), model.c_region.length_scores.end()) +
           best_downstream(model);
}

// The first b and then the first a of the best split of site c.
void recover_split(const signal_peptide_model& model, const site_search& search, signal_site& site) {
    const std::int32_t c = site.cleavage;
    const auto c_value = [&](std::int32_t b) { return at(search.front, b) + length_value(model.c_region, c - b); };
    std::int32_t best_b = 0;
    for (std::int32_t b = std::max(1, c - model.c_region.longest()); b <= c - model.c_region.shortest; ++b)
        if (is_split(at(search.front, b)) && (best_b == 0 || c_value(b) > c_value(best_b))) best_b = b;
    const auto h_value = [&](std::int32_t a) {
        return n_part(model, search, a) + length_value(model.h_region, best_b - a);
    };
    const std::int32_t a_first = std::max(model.n_region.shortest, best_b - model.h_region.longest());
    std::int32_t best_a = a_first;
    for (std::int32_t a = a_first; a <= std::min(model.n_region.longest(), best_b - model.h_region.shortest); ++a)
        if (h_value(a) > h_value(best_a)) best_a = a;
    site.h_end = best_b;
    site.n_end = best_a;
}

// context[c] for every site: its cleavage rows and its mature window.
void fill_context(const signal_peptide_model& model, site_search& search, std::int64_t n) {
    for (std::int32_t c = 1; c <= search.last; ++c) {
        const std::int32_t mature_end = std::min(search.reach, c + model.mature_last);
        const std::int32_t mature_start = c + model.mature_first - 1;
        search.context[static_cast<std::size_t>(c)] =
            mature_end > mature_start ? span_sum(search.mature_sum, mature_start, mature_end) : 0;
    }
    std::size_t row = 0;
    for (std::int32_t offset = model.cleavage_first; offset <= model.cleavage_last; ++offset) {
        if (offset == 0) continue;
        const letter_scores& values = model.cleavage[row++];
        const std::int64_t shift = cleavage_position(0, offset);  // position - c
        const std::int64_t first = std::max<std::int64_t>(1, 1 - shift);
        const std::int64_t last = std::min<std::int64_t>(search.last, n - shift);
        for (std::int64_t c = first; c <= last; ++c)
            search.context[static_cast<std::size_t>(c)] += values[search.letters[static_cast<std::size_t>(c + shift)]];
    }
}

// The hydrophobic segments: those beginning at or before `last` (their first positions,
// in increasing order) and how many begin behind it, counted up to `enough`.
struct segment_count {
    std::array<std::int32_t, scan_positions> early{};
    std::int32_t early_count = 0;
    std::int32_t later = 0;

    std::int32_t after(std::int32_t c) const {
        std::int32_t count = later;
        for (std::int32_t k = early_count - 1; k >= 0 && early[static_cast<std::size_t>(k)] > c; --k) ++count;
        return count;
    }
};

segment_count count_segments(const signal_peptide_model& model, std::string_view residues, std::int32_t last) {
    segment_count found;
    const auto enough = static_cast<std::int32_t>(model.downstream.size()) - 1;
    const auto n = static_cast<std::int64_t>(residues.size());
    const std::int64_t w = model.segment_window;
    const std::int64_t needed = w * model.segment_threshold;
    std::array<std::int32_t, 256> by_byte{};
    for (std::size_t j = 0; j < signal_alphabet.size(); ++j)
        by_byte[static_cast<unsigned char>(signal_alphabet[j])] = model.hydropathy[j];
    const auto value = [&](std::int64_t p) {
        return by_byte[static_cast<unsigned char>(residues[static_cast<std::size_t>(p - 1)])];
    };
    std::int64_t q = 1;
    std::int64_t sum = 0;
    for (std::int64_t p = 1; p <= std::min(w, n); ++p) sum += value(p);
    while (q + w - 1 <= n && found.later < enough) {
        if (sum < needed) {
            if (q + w <= n) sum += value(q + w) - value(q);
            ++q;
            continue;
        }
        if (q <= last) found.early[static_cast<std::size_t>(found.early_count++)] = static_cast<std::int32_t>(q);
        else ++found.later;
        q += w;
        sum = 0;
        for (std::int64_t p = q; p <= std::min(q + w - 1, n); ++p) sum += value(p);
    }
    return found;
}


// Every region at least one residue long and every table as large as its range calls
// for, as the file reader leaves them.
bool complete(const signal_peptide_model& model) {
    for (const region_model* region : {&model.n_region, &model.h_region, &model.c_region})
        if (region->shortest < 1 || region->length_scores.empty()) return false;
    return !model.downstream.empty() && model.segment_window >= 1 &&
           model.cleavage.size() == cleavage_rows(model.cleavage_first, model.cleavage_last);
}

// The best site (the first of equal ones), with its split; every site with a split goes
// to `all`, with its split, when it is given. Without `all` the search ends early, with
// no site, when no site can reach `floor` whatever the segments behind it.
std::optional<signal_site> search_sites(const signal_peptide_model& model, std::string_view residues,
                                        std::vector<signal_site>* all, std::int32_t floor) {
    const auto n = static_cast<std::int64_t>(residues.size());
    // No split reaches past the three regions at their longest.
    const std::int64_t usable = std::min<std::int64_t>(
        {std::int64_t{model.longest_signal}, n - 1,
         std::int64_t{model.n_region.longest()} + model.h_region.longest() + model.c_region.longest()});
    if (usable < 1 || !complete(model)) return std::nullopt;
    site_search search;
    search.last = static_cast<std::int32_t>(usable);
    search.reach = static_cast<std::int32_t>(
        std::min<std::int64_t>(n, usable + std::max({model.mature_last, model.cleavage_last, 0})));
    fill_prefixes(model, residues, search);
    fill_fronts(model, search);
    fill_context(model, search, n);
    if (all == nullptr && score_bound(model, search) < floor) return std::nullopt;
    fill_splits(model, search);
    if (all == nullptr) {
        std::int64_t highest = no_split;
        for (std::int32_t c = 1; c <= search.last; ++c)
            if (is_split(at(search.split, c)))
                highest = std::max<std::int64_t>(highest, at(search.split, c) + at(search.context, c));
        if (highest + best_downstream(model) < floor) return std::nullopt;
    }
    const segment_count segments = count_segments(model, residues, search.last);
    std::optional<signal_site> best;
    for (std::int32_t c = 1; c <= search.last; ++c) {
        if (!is_split(at(search.split, c))) continue;
        const std::int32_t behind = std::min(segments.after(c), static_cast<std::int32_t>(model.downstream.size()) - 1);
        signal_site site{at(search.split, c) + at(search.context, c) + model.downstream[static_cast<std::size_t>(behind)],
                         0, 0, c, behind};
        if (all != nullptr) {
            recover_split(model, search, site);
            all->push_back(site);
        }
        if (!best || site.score > best->score) best = site;
    }
    if (best && all == nullptr) recover_split(model, search, *best);
    return best;
}

// ---- shifting a prediction -----------------------------------------------------------

void shift_helices(helix_list& helices, std::int32_t offset) {
    for (helix& h : helices) {
        for (std::int32_t* position : {&h.center, &h.from_pos, &h.to_pos, &h.core_end, &h.core_start})
            *position += offset;
    }
}

}  // namespace

std::int64_t cleavage_position(std::int64_t c, std::int32_t offset) {
    return offset < 0 ? c + 1 + offset : c + offset;
}

std::vector<signal_site> signal_sites(const signal_peptide_model& model, std::string_view residues) {
    std::vector<signal_site> sites;
    search_sites(model, residues, &sites, 0);
    return sites;
}

signal_peptide_call detect_signal_peptide(const signal_peptide_model& model, std::string_view residues) {
    signal_peptide_call call;
    call.best = search_sites(model, residues, nullptr, model.threshold);
    if (call.best && call.best->score < model.threshold) call.best.reset();
    call.found = call.best.has_value();
    call.score = call.found ? call.best->score : 0;
    return call;
}

std::int32_t strongest_helix_within(const matrix_set& matrices, std::string_view residues, std::int32_t last,
                                    std::int32_t min_len, std::int32_t max_len) {
    const half_widths widths = helix_half_widths(min_len, max_len);
    // A combined score at centre i reads profiles up to i + half_max, and the profile at
    // p reads residues up to p + positions - anchor.
    std::int64_t reach = 0;
    for (const score_matrix* m : {&matrices.io_center, &matrices.oi_center, &matrices.io_nt, &matrices.oi_nt,
                                  &matrices.io_ct, &matrices.oi_ct})
        reach = std::max<std::int64_t>(reach, std::int64_t{std::clamp(m->positions, 0, max_positions)} - m->anchor);
    const std::int64_t needed = std::int64_t{last} + std::max(widths.half_max, 0) + reach;
    const std::string_view part = residues.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                                         needed, static_cast<std::int64_t>(residues.size()))));
    const helix_scores scores = compute_helix_scores(compute_profiles(matrices, part), min_len, max_len);
    std::int32_t best = 0;
    for (const score_array* s : {&scores.io_score, &scores.oi_score}) {
        const auto end = std::min<std::size_t>(s->size(), static_cast<std::size_t>(std::max(last, 0)) + 1);
        for (std::size_t i = 1; i < end; ++i) best = std::max(best, (*s)[i]);
    }
    return best;
}

std::int32_t anchor_penalty(const signal_peptide_model& model, std::int32_t helix_score) {
    const std::int64_t excess = std::max<std::int64_t>(0, std::int64_t{helix_score} - model.anchor_start);
    return saturated_sum(excess * model.anchor_weight / 100);
}

signal_prediction predict_with_signal_peptide(const matrix_set& matrices, const signal_peptide_model& model,
                                              std::string_view residues, std::int32_t min_len,
                                              std::int32_t max_len) {
    signal_prediction result;
    signal_peptide_call& call = result.signal;
    call = detect_signal_peptide(model, residues);
    if (call.found && std::int64_t{call.score} - model.threshold <= model.anchor_limit) {
        call.helix_score = strongest_helix_within(matrices, residues, call.best->cleavage, min_len, max_len);
        call.score = saturated_sum(std::int64_t{call.best->score} - anchor_penalty(model, call.helix_score));
        call.found = call.score >= model.threshold;
    }
    result.prediction = predict_after_signal_peptide(matrices, residues, call.length(), min_len, max_len);
    return result;
}

sequence_prediction predict_after_signal_peptide(const matrix_set& matrices, std::string_view residues,
                                                 std::int32_t signal_length, std::int32_t min_len,
                                                 std::int32_t max_len) {
    const std::size_t offset = std::min<std::size_t>(static_cast<std::size_t>(std::max(signal_length, 0)),
                                                     residues.size());
    sequence_prediction result = predict_sequence(matrices, residues.substr(offset), min_len, max_len);
    if (offset == 0) return result;
    for (std::vector<std::int32_t>* values :
         {&result.profiles.io_center, &result.profiles.io_nt, &result.profiles.io_ct, &result.profiles.oi_center,
          &result.profiles.oi_nt, &result.profiles.oi_ct, &result.scores.io_score, &result.scores.oi_score})
        values->insert(values->begin(), offset, 0);
    const auto shift = static_cast<std::int32_t>(offset);
    for (helix_list* list : {&result.candidates.io_helices, &result.candidates.oi_helices, &result.inside.helices,
                             &result.outside.helices})
        shift_helices(*list, shift);
    return result;
}

}  // namespace quilon
