/*
 * Walks a YAML value tree along a dotted path, one segment at a time. The kind of the current node
 * decides how a segment is read: a sequence takes a decimal index, a mapping takes a string key.
 * Any other node ends the walk as not found. A missed mapping key is logged at debug level with
 * the prefix already walked and the keys that were available, then reported as QueryPathNotFound.
 * Only an empty path or an empty segment is an InvalidQueryPath.
 */
#include "core/query.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "core/debug_text.h"
#include "core/log.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::query";

// Accepts an optional "+" followed by ASCII digits only. So "", "+" and "-1" all give nullopt, and
// a sequence lookup then reports not found.
std::optional<uint64_t> parse_index(std::string_view segment) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // This overflow guard works as follows. With value 1844674407370955161, digit 5 passes and
    // yields UINT64_MAX, while digit 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quote(items[i]);
  }
  out += ']';
  return out;
}

std::string joined(const std::vector<std::string_view>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '.';
    out += segments[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> available_keys(const yaml::Mapping& mapping) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : mapping) {
    const yaml::Value* inner = &key;
    while (inner->kind() == yaml::Value::Kind::Tagged) inner = &*inner->as_tagged().value;
    if (inner->is_string()) keys.emplace_back(inner->as_string());
  }
  return keys;
}

TevResult<yaml::Value> ManifestQuery::query(const yaml::Value& tree, std::string_view path,
                                            std::string_view manifest_id) {
  if (path.empty()) return fail(TevError::invalid_query_path("query path cannot be empty"));
  auto not_found = [&] { return fail(TevError::query_path_not_found(std::string(path), std::string(manifest_id))); };

  const yaml::Value* current = &tree;
  std::vector<std::string_view> walked;
  std::string_view rest = path;
  for (size_t position = 0;; ++position) {
    size_t dot = rest.find('.');
    std::string_view segment = rest.substr(0, dot);
    // Both "a..b" and "a." fail at position 1, and ".a" fails at position 0.
    if (segment.empty()) {
      return fail(TevError::invalid_query_path("empty segment at position " + std::to_string(position) +
                                               " in path '" + std::string(path) + "'"));
    }
    if (current->is_sequence()) {
      const yaml::Sequence& items = current->as_sequence();
      auto index = parse_index(segment);
      // An index at or past the sequence's size is a missing path, not a malformed one.
      if (!index || *index >= items.size()) return not_found();
      current = &items[*index];
    } else if (current->is_mapping()) {
      const yaml::Mapping& mapping = current->as_mapping();
      const yaml::Value* found = mapping.find(yaml::Value::string(segment));
      if (found == nullptr) {
        TEV_LOG(Debug, kTarget, "query segment not found in mapping", {"manifest_id", std::string(manifest_id)},
                {"path", std::string(path)}, {"segment", std::string(segment)}, {"traversed", joined(walked)},
                {"available_keys", debug_list(available_keys(mapping))});
        return not_found();
      }
      current = found;
    } else {
      return not_found();
    }
    // A segment is recorded only after it matched. The logged "traversed" value is therefore
    // exactly the prefix that resolved.
    walked.push_back(segment);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Returns a copy of the selected node, so the result does not depend on `tree` living on.
  return *current;
}

}  // namespace tev
