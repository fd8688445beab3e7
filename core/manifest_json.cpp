// The manifest's JSON form, written as text and as a value tree. Both walk the members in
// declaration order under the same skip rules as the YAML form.
#include "core/manifest.h"
#include "core/result_text.h"
#include "core/yaml_json.h"

namespace tev {
namespace {

using json::JsonError;

// Members of one object in the text, comma-separated.
template <class Text>
class ObjectText {
 public:
  // Writes the opening brace at once; the caller must call close() after the last member.
  explicit ObjectText(Text& out) : out_(out) { out_ += '{'; }
  // Writes the key and returns the text for the caller to append the value to.
  Text& key(std::string_view key) {
    // Writes the member's name, passing whether it is the first member so a separator comes only
    // between members; the value appended next completes the member.
    json::append_member_name(out_, key, first_);
    first_ = false;
    return out_;
  }
  // this->key is needed because the parameter named key hides the member function.
  void string(std::string_view key, std::string_view value) { json::append_string(this->key(key), value); }
  // An absent value writes nothing, so the member is left out rather than written as null.
  void optional(std::string_view key, const std::optional<std::string>& value) {
    if (value) string(key, *value);
  }
  void close() { out_ += '}'; }

 private:
  Text& out_;
  bool first_ = true;
};

template <class Text>
void strings_text(Text& out, const std::vector<std::string>& items) {
  // Writes a JSON array of strings: the items a and b give ["a","b"], and an empty list gives [].
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    json::append_string(out, items[i]);
  }
  out += ']';
}

template <class Text>
void principal_text(Text& out, const Principal& principal) {
  ObjectText object(out);
  // Owners are written even when empty, as "owners":[]; the other two lists only when they have
  // entries.
  strings_text(object.key("owners"), principal.owners);
  if (!principal.maintainers.empty()) strings_text(object.key("maintainers"), principal.maintainers);
  if (!principal.publishers.empty()) strings_text(object.key("publishers"), principal.publishers);
  object.close();
}

template <class Text>
void representation_text(Text& out, const Representation& representation) {
  ObjectText object(out);
  object.string("hash", representation.hash);
  object.string("format", representation.format);
  object.optional("uri", representation.uri);
  object.optional("tier", representation.tier);
  object.close();
}

template <class Text>
void provenance_text(Text& out, const Provenance& provenance) {
  ObjectText object(out);
  object.optional("model", provenance.model);
  object.optional("prompt_hash", provenance.prompt_hash);
  object.optional("seed", provenance.seed);
  if (!provenance.parameters.empty()) {
    // The nested object writes into the same text right after the key, and is closed before the
    // outer object's next member.
    ObjectText parameters(object.key("parameters"));
    // Parameter values are written as JSON strings in the map's key order.
    for (const auto& [key, value] : provenance.parameters) parameters.string(key, value);
    parameters.close();
  }
  object.optional("derived_from", provenance.derived_from);
  if (provenance.created_at) object.string("created_at", format_timestamp(*provenance.created_at));
  object.close();
}

template <class Text>
Result<void, JsonError> free_map_text(Text& out, const SortedMap<yaml::Value>& map) {
  ObjectText object(out);
  // The first value without a JSON form returns its error at once, leaving the text without its
  // closing brace.
  for (const auto& [key, value] : map) TEV_TRY(yaml::append_json(object.key(key), value));
  object.close();
  return {};
}

template <class Text>
Result<void, JsonError> manifest_text(Text& out, const Manifest& manifest) {
  ObjectText object(out);
  object.string("id", manifest.id);
  object.string("name", manifest.name);
  object.string("entity_type", manifest.entity_type.name());
  // The version is written as a JSON integer, not a string.
  json::append_integer(object.key("version"), manifest.version);
  if (manifest.principals) principal_text(object.key("principals"), *manifest.principals);
  TEV_TRY(free_map_text(object.key("properties"), manifest.properties));
  // Representations are always written, as {} when there are none.
  ObjectText representations(object.key("representations"));
  for (const auto& [key, representation] : manifest.representations) {
    representation_text(representations.key(key), representation);
  }
  representations.close();
  TEV_TRY(free_map_text(object.key("references"), manifest.references));
  if (manifest.provenance) provenance_text(object.key("provenance"), *manifest.provenance);
  // Metadata is left out when empty, while empty properties and references are written as {}.
  if (!manifest.metadata.empty()) TEV_TRY(free_map_text(object.key("metadata"), manifest.metadata));
  object.close();
  return {};
}

// Members of one object in the tree; keys are distinct, so they are appended directly.
// Members are pairs with a const key, which a growing vector copies (whole subtrees
// included) rather than moves: objects of many members reserve their count up front.
class ObjectTree {
 public:
  // members_ refers into value_'s member storage, so value_ must be declared, and built as an
  // object, before members_ is bound.
  explicit ObjectTree(size_t members = 0)
      : value_(json::Value::object()), members_(value_.get_ref<json::Value::object_t&>()) {
    members_.reserve(members);
  }
  // Appends through the underlying container without searching for the key, so a repeated key
  // would give two members.
  void put(std::string_view key, json::Value value) { members_.Container::emplace_back(key, std::move(value)); }
  void optional(std::string_view key, const std::optional<std::string>& value) {
    if (value) put(key, *value);
  }
  // Moves the finished tree out; call it once, after the last put.
  json::Value take() { return std::move(value_); }

 private:
  json::Value value_;
  json::Value::object_t& members_;
};

json::Value strings_tree(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

json::Value principal_tree(const Principal& principal) {
  ObjectTree object;
  object.put("owners", strings_tree(principal.owners));
  if (!principal.maintainers.empty()) object.put("maintainers", strings_tree(principal.maintainers));
  if (!principal.publishers.empty()) object.put("publishers", strings_tree(principal.publishers));
  return object.take();
}

json::Value representation_tree(const Representation& representation) {
  ObjectTree object;
  object.put("hash", representation.hash);
  object.put("format", representation.format);
  object.optional("uri", representation.uri);
  object.optional("tier", representation.tier);
  return object.take();
}

json::Value provenance_tree(const Provenance& provenance) {
  ObjectTree object;
  object.optional("model", provenance.model);
  object.optional("prompt_hash", provenance.prompt_hash);
  object.optional("seed", provenance.seed);
  if (!provenance.parameters.empty()) {
    // Reserves one slot per parameter before adding them, so the vector never grows.
    ObjectTree parameters(provenance.parameters.size());
    for (const auto& [key, value] : provenance.parameters) parameters.put(key, value);
    object.put("parameters", parameters.take());
  }
  object.optional("derived_from", provenance.derived_from);
  if (provenance.created_at) object.put("created_at", format_timestamp(*provenance.created_at));
  return object.take();
}

Result<json::Value, JsonError> free_map_tree(const SortedMap<yaml::Value>& map) {
  ObjectTree object(map.size());
  for (const auto& [key, value] : map) {
    // A value with no JSON form returns its error, and the partly built object is dropped.
    TEV_ASSIGN_OR_RETURN(json::Value converted, yaml::to_json_value(value));
    object.put(key, std::move(converted));
  }
  return object.take();
}

Result<json::Value, JsonError> manifest_tree(const Manifest& manifest) {
  // Reserves room for the ten members a manifest can have: id, name, entity_type, version,
  // principals, properties, representations, references, provenance and metadata.
  ObjectTree object(10);
  object.put("id", manifest.id);
  object.put("name", manifest.name);
  object.put("entity_type", manifest.entity_type.name());
  // The version goes in as an unsigned number.
  object.put("version", manifest.version);
  if (manifest.principals) object.put("principals", principal_tree(*manifest.principals));
  TEV_ASSIGN_OR_RETURN(json::Value properties, free_map_tree(manifest.properties));
  object.put("properties", std::move(properties));
  ObjectTree representations(manifest.representations.size());
  for (const auto& [key, representation] : manifest.representations) {
    representations.put(key, representation_tree(representation));
  }
  object.put("representations", representations.take());
  TEV_ASSIGN_OR_RETURN(json::Value references, free_map_tree(manifest.references));
  object.put("references", std::move(references));
  if (manifest.provenance) object.put("provenance", provenance_tree(*manifest.provenance));
  // Metadata is left out when empty, as in the text form; properties and references are always
  // present.
  if (!manifest.metadata.empty()) {
    TEV_ASSIGN_OR_RETURN(json::Value metadata, free_map_tree(manifest.metadata));
    object.put("metadata", std::move(metadata));
  }
  return object.take();
}

}  // namespace

Result<std::string, JsonError> Manifest::to_json(size_t expected_size) const {
  std::string out;
  // With the default of zero nothing is reserved, and the string grows as it is written.
  out.reserve(expected_size);
  // On failure the partial text is dropped and only the error is returned.
  TEV_TRY(append_json(out));
  return out;
}

template <class Text>
Result<void, JsonError> Manifest::append_json(Text& out) const {
  // Writes the whole manifest object into `out`; on failure `out` keeps what was written before
  // the error.
  return manifest_text(out, *this);
}

// The template is defined in this file, so these two explicit instantiations are the only text
// types callers can use.
template Result<void, JsonError> Manifest::append_json(std::string&) const;
template Result<void, JsonError> Manifest::append_json(ResultText&) const;

TevResult<json::Value> Manifest::to_json_value() const {
  auto tree = manifest_tree(*this);
  // A conversion failure becomes a manifest validation error that carries the JSON error's text.
  if (!tree.ok()) return fail(TevError::manifest_validation(tree.error().text()));
  return std::move(tree).value();
}

}  // namespace tev
