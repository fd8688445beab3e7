#include "core/merge/sdl.h"

namespace tev::merge {

std::string_view property_type_name(PropertyType type) {
  switch (type) {
    case PropertyType::String: return "string";
    case PropertyType::Number: return "number";
    case PropertyType::Boolean: return "boolean";
    case PropertyType::Object: return "object";
    case PropertyType::Array: return "array";
  }
  return "string";
}

std::string_view strategy_type_name(MergeStrategyType type) {
  switch (type) {
    case MergeStrategyType::Replace: return "replace";
    case MergeStrategyType::DeepMerge: return "deep_merge";
    case MergeStrategyType::Atomic: return "atomic";
    case MergeStrategyType::OrderedUnique: return "ordered_unique";
    case MergeStrategyType::SetUnion: return "set_union";
    case MergeStrategyType::EdgeList: return "edge_list";
  }
  return "replace";
}

bool is_list_strategy(MergeStrategyType type) {
  return static_cast<int>(type) > static_cast<int>(MergeStrategyType::Atomic);
}

const PropertyDef* SdlDocument::find_property(std::string_view path) const {
  auto it = schema.properties.find(path);
  return it == schema.properties.end() ? nullptr : &it->second;
}

}  // namespace tev::merge
