/*
 * List strategies are those declared after Atomic; a property is found by its exact path text, or
 * null when absent.
 */
#include "core/merge/sdl.h"

namespace tev::merge {

bool is_list_strategy(MergeStrategyType type) {
  return static_cast<int>(type) > static_cast<int>(MergeStrategyType::Atomic);
}

const PropertyDef* SdlDocument::find_property(std::string_view path) const {
  auto it = schema.properties.find(path);
  return it == schema.properties.end() ? nullptr : &it->second;
}

}  // namespace tev::merge
