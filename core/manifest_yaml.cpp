// The YAML form of a manifest: the value tree with its member order and skip rules, and
// the stored text written from it.
#include "core/content.h"
#include "core/manifest.h"
#include "core/result_text.h"
#include "core/yaml_write.h"

namespace tev {
namespace {

using yaml::Mapping;
using yaml::Value;

// Keys go in the order put is called, so the calls below fix the member order of the written text.
void put(Mapping& m, std::string_view key, Value value) { m.insert(Value::string(key), std::move(value)); }

Value strings(const std::vector<std::string>& items) {
  yaml::Sequence seq;
  seq.reserve(items.size());
  for (const std::string& s : items) seq.push_back(Value::string(s));
  return Value::sequence(std::move(seq));
}

// Entries follow the SortedMap's iteration order, and convert builds each value.
template <class V, class Convert>
Value sorted_map(const SortedMap<V>& map, Convert convert) {
  Mapping m;
  m.reserve(map.size());
  for (const auto& [k, v] : map) put(m, k, convert(v));
  return Value::mapping(std::move(m));
}

Value same(const Value& v) { return v; }
Value text(const std::string& s) { return Value::string(s); }

// owners is always written, even when empty. maintainers and publishers are written only when
// non-empty.
Value principal_value(const Principal& p) {
  Mapping m;
  put(m, "owners", strings(p.owners));
  if (!p.maintainers.empty()) put(m, "maintainers", strings(p.maintainers));
  if (!p.publishers.empty()) put(m, "publishers", strings(p.publishers));
  return Value::mapping(std::move(m));
}

// hash and format are always written, and uri and tier only when set.
Value representation_value(const Representation& r) {
  Mapping m;
  put(m, "hash", Value::string(r.hash));
  put(m, "format", Value::string(r.format));
  if (r.uri) put(m, "uri", Value::string(*r.uri));
  if (r.tier) put(m, "tier", Value::string(*r.tier));
  return Value::mapping(std::move(m));
}

// Each member is written only when set or non-empty, so an all-empty Provenance gives an empty
// mapping.
Value provenance_value(const Provenance& p) {
  Mapping m;
  if (p.model) put(m, "model", Value::string(*p.model));
  if (p.prompt_hash) put(m, "prompt_hash", Value::string(*p.prompt_hash));
  if (p.seed) put(m, "seed", Value::string(*p.seed));
  if (!p.parameters.empty()) put(m, "parameters", sorted_map(p.parameters, text));
  if (p.derived_from) put(m, "derived_from", Value::string(*p.derived_from));
  if (p.created_at) put(m, "created_at", Value::string(format_timestamp(*p.created_at)));
  return Value::mapping(std::move(m));
}

}  // namespace

// principals and provenance appear only when present, and metadata only when non-empty.
// properties, representations and references are written even when empty.
TevResult<Value> Manifest::to_value() const {
  Mapping m;
  put(m, "id", Value::string(id));
  put(m, "name", Value::string(name));
  put(m, "entity_type", Value::string(entity_type.name()));
  put(m, "version", Value::unsigned_int(version));
  if (principals) put(m, "principals", principal_value(*principals));
  put(m, "properties", sorted_map(properties, same));
  put(m, "representations", sorted_map(representations, representation_value));
  put(m, "references", sorted_map(references, same));
  if (provenance) put(m, "provenance", provenance_value(*provenance));
  if (!metadata.empty()) put(m, "metadata", sorted_map(metadata, same));
  return Value::mapping(std::move(m));
}

TevResult<std::string> Manifest::to_yaml() const {
  std::string text;
  TEV_TRY(append_yaml(text));
  return text;
}

template <class Text>
TevResult<void> Manifest::append_yaml(Text& out) const {
  TEV_ASSIGN_OR_RETURN(Value tree, to_value());
  // A write failure becomes a manifest validation error that carries the writer's message.
  auto written = yaml::write(tree, out);
  if (!written) return fail(TevError::manifest_validation(std::move(written.error().message)));
  return {};
}

// Explicit instantiations for the two output text types, since the template body is defined only
// in this file.
template TevResult<void> Manifest::append_yaml(std::string&) const;
template TevResult<void> Manifest::append_yaml(ResultText&) const;

TevResult<std::string> Manifest::content_hash() const {
  // The hash is taken over the YAML text, so any change to member order or to the skip rules above
  // changes every manifest's content hash.
  TEV_ASSIGN_OR_RETURN(std::string text, to_yaml());
  return ContentHash::from_str_content(text).text();
}

}  // namespace tev
