// What a run asks the system beside reading and writing: whether a file exists, and the
// value of an environment variable.
#include <unistd.h>

#include <cstdlib>

#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

bool file_exists(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    return ::access(std::string(name).c_str(), F_OK) == 0;
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? cut_text(value) : std::string();
}

}  // namespace quilon
