#ifndef TEV_CORE_URI_H
#define TEV_CORE_URI_H

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/types.h"

namespace tev {

// A parsed resource URI: tev://repository/entity_type/entity_id[#fragment].
struct TevUri {
  std::string repository;
  EntityType entity_type;
  std::string entity_id;
  std::optional<std::string> fragment;

  static TevResult<TevUri> from_str(std::string_view text);
  static TevUri make(std::string repository, EntityType entity_type, std::string entity_id) {
    return {std::move(repository), std::move(entity_type), std::move(entity_id), std::nullopt};
  }

  std::string to_string() const;
  std::string identity() const;
  // The manifest's path relative to the repository root, exactly as written by the URI.
  std::string manifest_path() const;
  // manifest_path() for use on a file system: refuses any component that could leave the
  // repository root ("." or "..", a leading "/", an empty component, NUL) with InvalidUri.
  TevResult<std::string> checked_manifest_path() const;
  // Compact JSON: repository, entity_type, entity_id, fragment (null when absent).
  std::string to_json() const;

  bool operator==(const TevUri&) const = default;
};

bool has_supported_scheme(std::string_view text);

// Refuses a text that cannot be one plain path component (a repository or entity-type
// directory name): empty, ".", "..", or holding "/" or NUL.
TevResult<void> check_path_component(std::string_view uri_text, std::string_view component);

}  // namespace tev

#endif  // TEV_CORE_URI_H
