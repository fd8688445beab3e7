/*
 * Exposes a manifest to the JSON schema validator as a tree of instances that read the model in
 * place. Each instance holds a reference to the data behind it, so the manifest, outline or string
 * must outlive it. Objects list their members through one walk that either hands every member to a
 * visit or stops at the one named, making an instance only for the members it hands out. Free-form
 * values become JSON trees only when their members or elements are asked for. An outline's
 * free-form texts are parsed at most once each, into slots the ManifestInstance owns.
 */
#include "core/manifest_instance.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/manifest_outline.h"
#include "core/yaml_json.h"

namespace tev {
namespace {

using json::Instance;
using json::Value;

// A string instance that keeps a reference, not a copy, so the string must live as long as the
// instance.
class TextInstance final : public Instance {
 public:
  explicit TextInstance(const std::string& text) : text_(text) {}
  Value::value_t type() const override { return Value::value_t::string; }
  std::optional<std::string_view> string() const override { return text_; }
  Value tree() const override { return Value(text_); }

 private:
  const std::string& text_;
};

// The manifest version, reported as an unsigned JSON number.
class UnsignedInstance final : public Instance {
 public:
  explicit UnsignedInstance(uint64_t number) : number_(number) {}
  Value::value_t type() const override { return Value::value_t::number_unsigned; }
  Value tree() const override { return Value(number_); }

 private:
  uint64_t number_;
};

class TextsInstance final : public Instance {
 public:
  explicit TextsInstance(const std::vector<std::string>& texts) : texts_(texts) {}
  Value::value_t type() const override { return Value::value_t::array; }
  void elements(ValueVisit visit) const override {
    // Each element is a temporary instance over the vector's own string, valid only during that
    // visit.
    for (const std::string& text : texts_) visit(TextInstance(text));
  }
  Value tree() const override { return Value(texts_); }

 private:
  const std::vector<std::string>& texts_;
};

// A free-form value: its JSON type is known without a tree; anything deeper is read from
// the tree of its JSON form, as the value writer builds it.
class FreeInstance final : public Instance {
 public:
  explicit FreeInstance(const yaml::Value& value) : value_(value) {}

  // Maps the value's kind to the JSON type of its JSON form without converting the value.
  Value::value_t type() const override {
    switch (value_.kind()) {
      case yaml::Value::Kind::Bool: return Value::value_t::boolean;
      case yaml::Value::Kind::Unsigned: return Value::value_t::number_unsigned;
      case yaml::Value::Kind::Negative: return Value::value_t::number_integer;
      case yaml::Value::Kind::Float:
        // JSON has no number for NaN or infinity, so a non-finite float is reported as null.
        return std::isfinite(value_.as_float()) ? Value::value_t::number_float : Value::value_t::null;
      case yaml::Value::Kind::String: return Value::value_t::string;
      case yaml::Value::Kind::Sequence: return Value::value_t::array;
      case yaml::Value::Kind::Mapping:
      // A tagged value is reported as an object, like a mapping.
      case yaml::Value::Kind::Tagged: return Value::value_t::object;
      case yaml::Value::Kind::Null: break;
    }
    return Value::value_t::null;
  }
  double float_value() const override { return value_.as_float(); }
  std::optional<std::string_view> string() const override {
    if (!value_.is_string()) return std::nullopt;
    return value_.as_string();
  }
  void members(MemberVisit visit) const override {
    // Each call converts the whole value to a tree again; nothing is cached between calls.
    Value value = tree();
    json::TreeInstance(value).members(visit);
  }
  bool member(std::string_view name, ValueVisit visit) const override {
    Value value = tree();
    return json::TreeInstance(value).member(name, visit);
  }
  void elements(ValueVisit visit) const override {
    Value value = tree();
    json::TreeInstance(value).elements(visit);
  }
  // Only manifests with a JSON form are validated, so the conversion succeeds.
  Value tree() const override {
    auto converted = yaml::to_json_value(value_);
    // On a failed conversion a default Value is returned in place of the error.
    return converted.ok() ? std::move(converted).value() : Value();
  }

 private:
  const yaml::Value& value_;
};

// Hands an object's members in order to a visit, or, in a search by name, only the member
// of that name, without making instances of the others.
class MemberWalk {
 public:
  // Visits every member; a false answer from the visit ends the walk.
  explicit MemberWalk(const Instance::MemberVisit& visit) : every_(&visit) {}
  // Searches for one member by name; the other members' instances are never made.
  MemberWalk(std::string_view name, const Instance::ValueVisit& visit) : name_(name), one_(&visit) {}

  // Offers the member `name`, whose instance `make()` returns; false when the walk is over.
  template <class Make>
  bool operator()(std::string_view name, Make&& make) {
    // In the full walk each instance is made and handed on, and the visit's answer decides whether
    // to go on.
    if (every_ != nullptr) return (*every_)(name, make());
    // A different name: it is skipped without calling make, and the walk goes on.
    if (name != name_) return true;
    found_ = true;
    (*one_)(make());
    // The named member is visited once and the walk stops, so a later member of the same name is
    // never seen.
    return false;
  }
  bool found() const { return found_; }

 private:
  const Instance::MemberVisit* every_ = nullptr;
  std::string_view name_;
  const Instance::ValueVisit* one_ = nullptr;
  bool found_ = false;
};

// An object whose members `Derived::walk(MemberWalk&)` offers in order: a search by name
// follows the same walk.
template <class Derived>
class WalkedObject : public json::ObjectInstance {
 public:
  // Listing and search run the same derived walk, so they share member order and skip rules.
  void members(MemberVisit visit) const override {
    MemberWalk walk(visit);
    static_cast<const Derived*>(this)->walk(walk);
  }
  bool member(std::string_view name, ValueVisit visit) const override {
    MemberWalk walk(name, visit);
    static_cast<const Derived*>(this)->walk(walk);
    // False when the walk ended without meeting the name, for instance a skipped optional member.
    return walk.found();
  }
};

// An object whose members are a map's entries in key order, each wrapped in Child over the map's
// own value.
template <class Map, class Child>
class MapInstance final : public json::ObjectInstance {
 public:
  explicit MapInstance(const Map& map) : map_(map) {}
  void members(MemberVisit visit) const override {
    for (const auto& [key, value] : map_)
      if (!visit(key, Child(value))) return;
  }
  // Looks the name up in the map instead of walking it; an absent name gives false without a
  // visit.
  bool member(std::string_view name, ValueVisit visit) const override {
    auto it = map_.find(name);
    if (it == map_.end()) return false;
    visit(Child(it->second));
    return true;
  }

 private:
  const Map& map_;
};

using FreeMapInstance = MapInstance<SortedMap<yaml::Value>, FreeInstance>;
using TextMapInstance = MapInstance<SortedMap<std::string>, TextInstance>;

// A free-form member: the model's map, or the member's JSON text (always an object), read
// into its map, once, only when its members are looked at.
class FreeMemberInstance final : public json::ObjectInstance {
 public:
  // Reads straight from a map already in the model.
  explicit FreeMemberInstance(const SortedMap<yaml::Value>& map) : map_(&map) {}
  // Reads the member's JSON text into `read` the first time its members are asked for; `read`
  // belongs to the caller and must outlive this instance.
  FreeMemberInstance(std::string_view text, std::optional<SortedMap<yaml::Value>>& read) : text_(text), read_(&read) {}
  void members(MemberVisit visit) const override { FreeMapInstance(map()).members(visit); }
  bool member(std::string_view name, ValueVisit visit) const override {
    return FreeMapInstance(map()).member(name, visit);
  }

 private:
  // The text was checked when the outline was read, so reading it again succeeds.
  const SortedMap<yaml::Value>& map() const {
    if (map_ != nullptr) return *map_;
    // The slot is filled on first use and reused afterwards, also by later instances made over the
    // same slot.
    if (!*read_) {
      // An empty text reads as an empty map, and a text that fails to read also leaves an empty
      // map in the slot.
      auto read = text_.empty() ? SortedMap<yaml::Value>() : read_free_form(text_);
      read_->emplace(read.ok() ? std::move(read).value() : SortedMap<yaml::Value>());
    }
    return **read_;
  }

  const SortedMap<yaml::Value>* map_ = nullptr;
  std::string_view text_;
  std::optional<SortedMap<yaml::Value>>* read_ = nullptr;
};

// Offers an optional text member when present; false when the walk is over.
bool optional_text(MemberWalk& walk, std::string_view name, const std::optional<std::string>& text) {
  // An absent member is skipped and counts as going on (true), so the walk moves to the next
  // member.
  return !text || walk(name, [&] { return TextInstance(*text); });
}

class PrincipalInstance final : public WalkedObject<PrincipalInstance> {
 public:
  explicit PrincipalInstance(const Principal& principal) : principal_(principal) {}
  void walk(MemberWalk& walk) const {
    // Owners are offered even when the list is empty; maintainers and publishers only when they
    // have entries, as in the JSON text.
    if (!walk("owners", [&] { return TextsInstance(principal_.owners); })) return;
    if (!principal_.maintainers.empty() && !walk("maintainers", [&] { return TextsInstance(principal_.maintainers); }))
      return;
    if (!principal_.publishers.empty()) walk("publishers", [&] { return TextsInstance(principal_.publishers); });
  }

 private:
  const Principal& principal_;
};

class RepresentationInstance final : public WalkedObject<RepresentationInstance> {
 public:
  explicit RepresentationInstance(const Representation& representation) : representation_(representation) {}
  void walk(MemberWalk& walk) const {
    if (!walk("hash", [&] { return TextInstance(representation_.hash); })) return;
    if (!walk("format", [&] { return TextInstance(representation_.format); })) return;
    if (!optional_text(walk, "uri", representation_.uri)) return;
    optional_text(walk, "tier", representation_.tier);
  }

 private:
  const Representation& representation_;
};

using RepresentationsInstance = MapInstance<SortedMap<Representation>, RepresentationInstance>;

class ProvenanceInstance final : public WalkedObject<ProvenanceInstance> {
 public:
  explicit ProvenanceInstance(const Provenance& provenance) : provenance_(provenance) {}
  void walk(MemberWalk& walk) const {
    if (!optional_text(walk, "model", provenance_.model)) return;
    if (!optional_text(walk, "prompt_hash", provenance_.prompt_hash)) return;
    if (!optional_text(walk, "seed", provenance_.seed)) return;
    // Parameters are offered only when the map has entries.
    if (!provenance_.parameters.empty() && !walk("parameters", [&] { return TextMapInstance(provenance_.parameters); }))
      return;
    if (!optional_text(walk, "derived_from", provenance_.derived_from)) return;
    if (!provenance_.created_at) return;
    // The timestamp is formatted into a local first, because the TextInstance only refers to its
    // text, and make() runs inside walk() while this string lives.
    std::string created_at = format_timestamp(*provenance_.created_at);
    walk("created_at", [&] { return TextInstance(created_at); });
  }

 private:
  const Provenance& provenance_;
};

// Returns the first value, in key order, whose JSON form check fails, or nothing when all pass; an
// empty map passes.
std::optional<json::JsonError> free_map_error(const SortedMap<yaml::Value>& map) {
  for (const auto& [key, value] : map) {
    auto checked = yaml::check_json_form(value);
    if (!checked.ok()) return std::move(checked).error();
  }
  return std::nullopt;
}

}  // namespace

template <class Walk>
void ManifestInstance::walk(Walk& walk) const {
  const Manifest& m = manifest_;
  // Without an outline, each free-form member reads the model's map; with one, it reads its text
  // into slot `index` of read_ (0 properties, 1 references, 2 metadata).
  auto free_member = [&](size_t index, const SortedMap<yaml::Value>& built, std::string_view text) {
    return texts_ == nullptr ? FreeMemberInstance(built) : FreeMemberInstance(text, read_[index]);
  };
  // Without an outline the texts stay empty and are never read, because free_member then uses the
  // built maps.
  const FreeFormTexts texts = texts_ != nullptr ? *texts_ : FreeFormTexts{};
  // Members come in the JSON text's order: id, name, entity_type, version, principals, properties,
  // representations, references, provenance, metadata.
  if (!walk("id", [&] { return TextInstance(m.id); })) return;
  if (!walk("name", [&] { return TextInstance(m.name); })) return;
  if (!walk("entity_type", [&] { return TextInstance(m.entity_type.name()); })) return;
  if (!walk("version", [&] { return UnsignedInstance(m.version); })) return;
  if (m.principals && !walk("principals", [&] { return PrincipalInstance(*m.principals); })) return;
  // Properties, representations and references are offered even when empty, as in the JSON text.
  if (!walk("properties", [&] { return free_member(0, m.properties, texts.properties); })) return;
  if (!walk("representations", [&] { return RepresentationsInstance(m.representations); })) return;
  if (!walk("references", [&] { return free_member(1, m.references, texts.references); })) return;
  if (m.provenance && !walk("provenance", [&] { return ProvenanceInstance(*m.provenance); })) return;
  // The JSON form leaves an empty metadata map out. Every member of an object's text has a
  // colon, and an empty object's text is braces and white space.
  const bool has_metadata = texts_ == nullptr ? !m.metadata.empty() : texts.metadata.find(':') != std::string_view::npos;
  if (has_metadata) walk("metadata", [&] { return free_member(2, m.metadata, texts.metadata); });
}

// Lists every member in order until the visit returns false.
void ManifestInstance::members(MemberVisit visit) const {
  MemberWalk walk(visit);
  this->walk(walk);
}

// Searches by name with the same walk; true only when that member was offered.
bool ManifestInstance::member(std::string_view name, ValueVisit visit) const {
  MemberWalk walk(name, visit);
  this->walk(walk);
  return walk.found();
}

// Checks properties, then references, then metadata, and returns the first error found; the other
// members are not checked.
std::optional<json::JsonError> json_form_error(const Manifest& manifest) {
  for (const auto* map : {&manifest.properties, &manifest.references, &manifest.metadata})
    if (auto error = free_map_error(*map)) return error;
  return std::nullopt;
}

}  // namespace tev
