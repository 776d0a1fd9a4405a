// The three-line reader of quilon-train and quilon-eval: the input is a topology file. The
// records and the error equal a plain reading of the layout; on the records read, the
// labels' helices, flanks and the training-set checks keep their rules.
#include <algorithm>

#include "common/matrix_training.h"
#include "common/training_settings.h"
#include "harness.h"
#include "topology_reference.h"

namespace {

using namespace quilon;

void check_helices(const tools::topology_record& record) {
    const std::vector<tools::segment> helices = tools::helix_segments(record.labels);
    const auto n = static_cast<std::int32_t>(record.labels.size());
    // The lowest position the next helix may start at. Helices may touch: in "iiHHhhoo" the runs
    // 3-4 and 5-6 are two helices, since one helix must not mix H and h.
    std::int32_t after_previous = 1;
    for (const tools::segment& s : helices) {
        fuzz::require(s.first >= after_previous && s.first <= s.last && s.last <= n, "a helix out of order or bounds");
        // Segments count from 1 and include both ends, so 3-6 becomes offset 2, length 4. The
        // check above makes sure the run is not empty before front() is used.
        const std::string_view run = std::string_view(record.labels).substr(static_cast<std::size_t>(s.first - 1),
                                                                            static_cast<std::size_t>(s.last - s.first + 1));
        fuzz::require(run.find_first_not_of(run.front()) == std::string_view::npos && (run.front() == 'H' || run.front() == 'h'),
                      "a helix of mixed or non-helix labels");
        const char before = tools::label_before(record.labels, s);
        const char after = tools::label_after(record.labels, s);
        // The label before position first has the zero-based index first - 2; a helix at the very
        // start has none and must give '\0'.
        fuzz::require(s.first == 1 ? before == '\0' : before == record.labels[static_cast<std::size_t>(s.first - 2)],
                      "the label before a helix");
        // Counted from zero, index s.last is already the label just behind the helix.
        fuzz::require(s.last == n ? after == '\0' : after == record.labels[static_cast<std::size_t>(s.last)],
                      "the label after a helix");
        after_previous = s.last + 1;
    }
    std::int32_t labelled = 0;
    for (const char c : record.labels) labelled += c == 'H' || c == 'h';
    std::int32_t covered = 0;
    for (const tools::segment& s : helices) covered += s.last - s.first + 1;
    // The helices are known by now to be disjoint and to hold helix labels only, so equal totals
    // mean that no helix label was left out.
    fuzz::require(covered == labelled, "helices do not cover exactly the helix labels");
    // Only run on these labels; its result is not compared with anything.
    tools::n_terminal_side(record.labels, helices);
}

}  // namespace

// Reads the input as a topology file with the program's reader and with the plain reading, and
// compares the errors and then the records one by one. Each record's helices are checked alone;
// after that all records together go through the collection of oriented helices and the
// training-set check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::work_path("records.3line");
    fuzz::write_work_file("records.3line", content);
    const fuzz::in_process_stage stage;
    const tools::topology_file read = tools::read_topology_file(path);
    const tools::topology_file expected = fuzz::reference::read_topology(content, path);
    fuzz::require(read.error == expected.error, "the error differs from the plain reading");
    // Must come before the loop, which indexes the expected records by the count of those read.
    fuzz::require(read.records.size() == expected.records.size(), "the record count differs from the plain reading");
    for (std::size_t k = 0; k < read.records.size(); ++k) {
        const tools::topology_record& r = read.records[k];
        const tools::topology_record& e = expected.records[k];
        fuzz::require(r.header == e.header && r.residues == e.residues && r.labels == e.labels && r.kind == e.kind,
                      "a record differs from the plain reading");
        check_helices(r);
    }
    const tools::helix_collection helices = tools::collect_oriented_helices(read.records);
    fuzz::require(helices.summary.records == static_cast<std::int32_t>(read.records.size()), "records miscounted");
    // Each collected helix has to be counted under exactly one of the two orientations.
    fuzz::require(std::ssize(helices.helices) == helices.summary.io_segments + helices.summary.oi_segments,
                  "oriented helices miscounted");
    const bool both_orientations = helices.summary.io_segments > 0 && helices.summary.oi_segments > 0;
    // This holds one way only: a set that lacks either orientation, an empty one included, must be
    // refused with a message, while a set with both may still be refused on other grounds.
    fuzz::require(both_orientations || !tools::check_training_set(read.records, tools::train_settings{}).empty(),
                  "records without helices of both orientations pass the training-set check");
    return 0;
}
