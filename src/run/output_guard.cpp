#include "run/output_guard.h"

#include <algorithm>

#include "quilon.h"
#include "text/fatal_stop.h"
#include "text/file_identity.h"

namespace quilon {
namespace {

std::string quoted(std::string_view name) { return "`" + std::string(name) + "'"; }

// An input that does not exist cannot be destroyed; an output that does not exist yet
// would still take the place of an earlier one of the same name.
bool clashes(const file_use& use, const file_identity& output) {
    const file_identity identity = identify_file(use.name);
    if (use.input && identity.what != file_identity::kind::existing) return false;
    return same_file(identity, output);
}

}  // namespace

void note_input(files_in_use& files, std::string_view role, std::string_view name) {
    files.uses.push_back({std::string(role), std::string(name), true});
}

void claim_output(files_in_use& files, std::string_view role, std::string_view name) {
    const file_identity output = identify_file(name);
    for (const file_use& use : files.uses) {
        if (use.role == role || !clashes(use, output)) continue;
        fatal_stop_because(error_same_file, "file " + quoted(name),
                           "it is the same file as the " + use.role + " " + quoted(use.name));
    }
    const bool noted = std::any_of(files.uses.begin(), files.uses.end(),
                                   [role](const file_use& use) { return use.role == role; });
    if (!noted) files.uses.push_back({std::string(role), std::string(name), false});
}

}  // namespace quilon
