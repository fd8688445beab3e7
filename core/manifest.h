#ifndef TEV_CORE_MANIFEST_H
#define TEV_CORE_MANIFEST_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_error.h"
#include "core/json_write.h"
#include "core/sorted_map.h"
#include "core/timestamp.h"
#include "core/types.h"
#include "core/yaml_value.h"

namespace tev {

struct Principal {
  std::vector<std::string> owners;
  std::vector<std::string> maintainers;
  std::vector<std::string> publishers;

  bool operator==(const Principal&) const = default;
};

struct Representation {
  std::string hash;  // content hash text; not checked
  std::string format;
  std::optional<std::string> uri;
  std::optional<std::string> tier;

  bool operator==(const Representation&) const = default;
};

struct Provenance {
  std::optional<std::string> model;
  std::optional<std::string> prompt_hash;
  std::optional<std::string> seed;
  SortedMap<std::string> parameters;
  std::optional<std::string> derived_from;
  std::optional<Timestamp> created_at;

  bool operator==(const Provenance&) const = default;
};

// One resource's manifest. Fields are in the order of the serialized forms; nothing
// ties id, entity_type and the file the manifest lives in together.
struct Manifest {
  std::string id;
  std::string name;
  EntityType entity_type;
  uint64_t version = 0;
  std::optional<Principal> principals;
  SortedMap<yaml::Value> properties;
  SortedMap<Representation> representations;
  SortedMap<yaml::Value> references;
  std::optional<Provenance> provenance;
  SortedMap<yaml::Value> metadata;

  // id "tev://{repository}/{type}/{entity_id}", parts inserted unchanged; a "world"
  // is identified by its repository: "tev://{repository}/world/{repository}".
  static Manifest create(std::string_view repository, const EntityType& entity_type, std::string_view entity_id,
                         std::string name);

  // Insert or replace; keys and values are not checked.
  void set_property(std::string_view key, yaml::Value value);
  void add_reference(std::string_view key, yaml::Value value);
  void set_representation(std::string_view key, Representation representation);
  // Raises the version by one, wrapping from the largest value to 0.
  void bump_version() { ++version; }

  // The stored text: its bytes determine the content hash.
  TevResult<std::string> to_yaml() const;
  // The same, appended to `out` (which holds a part of it on failure). Into std::string or
  // tev::ResultText (core/result_text.h), the two texts instantiated in manifest_yaml.cpp.
  template <class Text>
  TevResult<void> append_yaml(Text& out) const;
  // "blake3:" and the hex digest of to_yaml().
  TevResult<std::string> content_hash() const;
  // The same members and rules as the text, as a value tree (a mapping).
  TevResult<yaml::Value> to_value() const;

  // Never leaves a partial file: the text goes to a temporary file in the target's
  // directory, is flushed to disk, and then replaces the target.
  TevResult<void> to_file(const std::filesystem::path& path) const;
  static TevResult<Manifest> from_file(const std::filesystem::path& path);
  static TevResult<Manifest> from_yaml(std::string_view text);

  // The compact JSON form, and the same content as a JSON tree (whose failure is a
  // manifest validation error). Writing fails only on a free-form mapping key with no
  // JSON text.
  // `expected_size` is reserved for the text up front (for instance the size of the text
  // the manifest was read from), sparing the copies of a growing buffer.
  Result<std::string, json::JsonError> to_json(size_t expected_size = 0) const;
  // The same, appended to `out` (which holds a part of it on failure). Into std::string or
  // tev::ResultText, the two texts instantiated in manifest_json.cpp.
  template <class Text>
  Result<void, json::JsonError> append_json(Text& out) const;
  TevResult<json::Value> to_json_value() const;
  // Reads exactly one manifest from JSON text; errors carry the reader's position.
  static Result<Manifest, json::JsonError> from_json(std::string_view text);

  bool operator==(const Manifest&) const = default;
};

}  // namespace tev

#endif  // TEV_CORE_MANIFEST_H
