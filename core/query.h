#ifndef TEV_CORE_QUERY_H
#define TEV_CORE_QUERY_H

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/yaml_value.h"

namespace tev {

// Selects a subtree of a manifest's value tree by a dotted path such as
// "properties.aliases.0": mapping segments match text keys only, sequence segments are
// decimal indexes (an optional "+", leading zeros allowed). Segments are literal.
struct ManifestQuery {
  // A deep copy of the selected value. The manifest id is only quoted in the error.
  static TevResult<yaml::Value> query(const yaml::Value& tree, std::string_view path, std::string_view manifest_id);
};

// The mapping's text keys in mapping order; a tagged key counts by the value it tags,
// keys of other kinds are left out.
std::vector<std::string> available_keys(const yaml::Mapping& mapping);

}  // namespace tev

#endif  // TEV_CORE_QUERY_H
