#ifndef TEV_CORE_MERGE_SDL_H
#define TEV_CORE_MERGE_SDL_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tev::merge {

// Declared JSON type of a property: validated and kept, consulted by nothing.
enum class PropertyType { String, Number, Boolean, Object, Array };

// Order matters: every type after Atomic merges a list as a whole.
enum class MergeStrategyType { Replace, DeepMerge, Atomic, OrderedUnique, SetUnion, EdgeList };

bool is_list_strategy(MergeStrategyType type);

// How the items of an array are told apart.
struct IdentityRule {
  enum class Mode { PrimitiveValue, Key };
  Mode mode = Mode::PrimitiveValue;
  std::string key;  // the member naming an item under Mode::Key

  static IdentityRule primitive_value() { return {}; }
  static IdentityRule by_key(std::string key) { return {Mode::Key, std::move(key)}; }
  bool is_key() const { return mode == Mode::Key; }
  bool operator==(const IdentityRule&) const = default;
};

struct MergeStrategyDef {
  MergeStrategyType type = MergeStrategyType::Replace;
  std::optional<IdentityRule> identity;
  std::optional<std::string> source_key;
  std::optional<std::string> target_key;
};

struct PropertyDef {
  PropertyType type = PropertyType::String;
  MergeStrategyDef merge;
};

// Property paths in byte order, looked up by exact text.
using PropertyMap = std::map<std::string, PropertyDef, std::less<>>;

struct SdlSchemaBody {
  std::string version;
  std::vector<std::string> required;
  PropertyMap properties;
};

// The caller's schema of per-property merge strategies, held for one merge or diff.
struct SdlDocument {
  SdlSchemaBody schema;

  const PropertyDef* find_property(std::string_view path) const;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_SDL_H
