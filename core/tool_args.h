#ifndef TEV_CORE_TOOL_ARGS_H
#define TEV_CORE_TOOL_ARGS_H

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tev {

// Refuses a value that would reach the Mird tool as an argument and begins with "-":
// the tool would read it as an option. `what` names the value in the message.
TevResult<void> check_tool_value(std::string_view what, std::string_view value);

// A path as the tool receives it: its text, or "." when it is not valid UTF-8.
std::string tool_path_text(const std::filesystem::path& path);

}  // namespace tev

#endif  // TEV_CORE_TOOL_ARGS_H
