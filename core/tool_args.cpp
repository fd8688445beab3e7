/*
 * Screens values and paths before they are handed to the Mird tool as arguments.
 */
#include "core/tool_args.h"

#include "core/text.h"

namespace tev {

TevResult<void> check_tool_value(std::string_view what, std::string_view value) {
  // Only a leading '-' is refused, so an empty value passes.
  if (!value.starts_with('-')) return {};
  return fail(TevError::vcs("refusing " + std::string(what) + " '" + std::string(value) +
                            "': a value beginning with '-' would be read as an option by the mird tool"));
}

std::string tool_path_text(const std::filesystem::path& path) {
  const std::string text = path.string();
  return text::is_valid_utf8(text) ? text : ".";
}

}  // namespace tev
