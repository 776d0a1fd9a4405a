// The style sheet and script of the page, compiled into the program from assets/.
#pragma once

#include <optional>
#include <string_view>

namespace quilon::serve {

// The bytes of an asset by its file name ("quilon.css", "quilon.js"); nothing for any
// other name.
std::optional<std::string_view> page_asset(std::string_view name);

}  // namespace quilon::serve
