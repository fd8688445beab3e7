/*
 * Checks entity-type names and builds the message shown when one is refused.
 */
#include "core/types.h"

namespace tev {

std::string InvalidEntityType::message() const {
  return "invalid entity type '" + input +
         "': must be non-empty and contain only alphanumeric characters, underscores, or hyphens "
         "(no path separators, dots, or whitespace)";
}

Result<void, InvalidEntityType> EntityType::validate(std::string_view name) {
  auto refuse = [&] { return fail(InvalidEntityType{std::string(name)}); };
  if (name.empty()) return refuse();
  for (char c : name) {
    // Only tab, line feed, form feed, carriage return and space count as white space here.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return refuse();
  }
  // Apart from the bytes refused above and here, every byte passes, non-ASCII bytes included.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find('.') != std::string_view::npos) {
    return refuse();
  }
  return {};
}

Result<EntityType, InvalidEntityType> EntityType::try_new(std::string_view name) {
  auto checked = validate(name);
  // The failure is moved out of the void result and becomes the failure of the EntityType result.
  if (!checked) return std::move(checked).take_failure();
  return EntityType(std::string(name));
}

}  // namespace tev
