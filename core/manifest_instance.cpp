#include "core/manifest_instance.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/yaml_json.h"

namespace tev {
namespace {

using json::Instance;
using json::Value;

class TextInstance final : public Instance {
 public:
  explicit TextInstance(const std::string& text) : text_(text) {}
  Value::value_t type() const override { return Value::value_t::string; }
  const std::string* string() const override { return &text_; }
  Value tree() const override { return Value(text_); }

 private:
  const std::string& text_;
};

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

  Value::value_t type() const override {
    switch (value_.kind()) {
      case yaml::Value::Kind::Bool: return Value::value_t::boolean;
      case yaml::Value::Kind::Unsigned: return Value::value_t::number_unsigned;
      case yaml::Value::Kind::Negative: return Value::value_t::number_integer;
      case yaml::Value::Kind::Float:
        return std::isfinite(value_.as_float()) ? Value::value_t::number_float : Value::value_t::null;
      case yaml::Value::Kind::String: return Value::value_t::string;
      case yaml::Value::Kind::Sequence: return Value::value_t::array;
      case yaml::Value::Kind::Mapping:
      case yaml::Value::Kind::Tagged: return Value::value_t::object;
      case yaml::Value::Kind::Null: break;
    }
    return Value::value_t::null;
  }
  double float_value() const override { return value_.as_float(); }
  const std::string* string() const override { return value_.is_string() ? &value_.as_string() : nullptr; }
  void members(MemberVisit visit) const override {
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
    return converted.ok() ? std::move(converted).value() : Value();
  }

 private:
  const yaml::Value& value_;
};

template <class Map, class Child>
class MapInstance final : public json::ObjectInstance {
 public:
  explicit MapInstance(const Map& map) : map_(map) {}
  void members(MemberVisit visit) const override {
    for (const auto& [key, value] : map_)
      if (!visit(key, Child(value))) return;
  }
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

// Visits an optional text member when present; false when the walk is to stop.
bool optional_text(Instance::MemberVisit& visit, std::string_view name, const std::optional<std::string>& text) {
  return !text || visit(name, TextInstance(*text));
}

class PrincipalInstance final : public json::ObjectInstance {
 public:
  explicit PrincipalInstance(const Principal& principal) : principal_(principal) {}
  void members(MemberVisit visit) const override {
    if (!visit("owners", TextsInstance(principal_.owners))) return;
    if (!principal_.maintainers.empty() && !visit("maintainers", TextsInstance(principal_.maintainers))) return;
    if (!principal_.publishers.empty()) visit("publishers", TextsInstance(principal_.publishers));
  }

 private:
  const Principal& principal_;
};

class RepresentationInstance final : public json::ObjectInstance {
 public:
  explicit RepresentationInstance(const Representation& representation) : representation_(representation) {}
  void members(MemberVisit visit) const override {
    if (!visit("hash", TextInstance(representation_.hash))) return;
    if (!visit("format", TextInstance(representation_.format))) return;
    if (!optional_text(visit, "uri", representation_.uri)) return;
    optional_text(visit, "tier", representation_.tier);
  }

 private:
  const Representation& representation_;
};

using RepresentationsInstance = MapInstance<SortedMap<Representation>, RepresentationInstance>;

class ProvenanceInstance final : public json::ObjectInstance {
 public:
  explicit ProvenanceInstance(const Provenance& provenance) : provenance_(provenance) {}
  void members(MemberVisit visit) const override {
    if (!optional_text(visit, "model", provenance_.model)) return;
    if (!optional_text(visit, "prompt_hash", provenance_.prompt_hash)) return;
    if (!optional_text(visit, "seed", provenance_.seed)) return;
    if (!provenance_.parameters.empty() && !visit("parameters", TextMapInstance(provenance_.parameters))) return;
    if (!optional_text(visit, "derived_from", provenance_.derived_from)) return;
    if (!provenance_.created_at) return;
    std::string created_at = format_timestamp(*provenance_.created_at);
    visit("created_at", TextInstance(created_at));
  }

 private:
  const Provenance& provenance_;
};

std::optional<json::JsonError> free_map_error(const SortedMap<yaml::Value>& map) {
  for (const auto& [key, value] : map) {
    auto checked = yaml::check_json_form(value);
    if (!checked.ok()) return std::move(checked).error();
  }
  return std::nullopt;
}

}  // namespace

void ManifestInstance::members(MemberVisit visit) const {
  const Manifest& m = manifest_;
  if (!visit("id", TextInstance(m.id))) return;
  if (!visit("name", TextInstance(m.name))) return;
  if (!visit("entity_type", TextInstance(m.entity_type.name()))) return;
  if (!visit("version", UnsignedInstance(m.version))) return;
  if (m.principals && !visit("principals", PrincipalInstance(*m.principals))) return;
  if (!visit("properties", FreeMapInstance(m.properties))) return;
  if (!visit("representations", RepresentationsInstance(m.representations))) return;
  if (!visit("references", FreeMapInstance(m.references))) return;
  if (m.provenance && !visit("provenance", ProvenanceInstance(*m.provenance))) return;
  if (!m.metadata.empty()) visit("metadata", FreeMapInstance(m.metadata));
}

std::optional<json::JsonError> json_form_error(const Manifest& manifest) {
  for (const auto* map : {&manifest.properties, &manifest.references, &manifest.metadata})
    if (auto error = free_map_error(*map)) return error;
  return std::nullopt;
}

}  // namespace tev
