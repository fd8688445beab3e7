/*
 * Reads the JSON merge schema into an SdlDocument through nested readers: read_sdl_document passes
 * read_document to json::read_document, and each level reads one record whose fields lead down
 * through read_body, read_property, read_strategy and read_identity. Each record's fields are
 * listed in a constexpr table, and json::Reader::record calls the given callback with the index of
 * each field it meets in that table, so every switch must follow its table's order. Enumerations
 * are read as a position in a name table and cast straight to their enum, so those tables must
 * list names in the order of the enum values.
 */
#include "core/merge/sdl_read.h"

#include <string>
#include <utility>
#include <vector>

#include "core/json_read.h"

namespace tev::merge {
namespace {

using json::JsonError;
using json::Presence;

// A name's position here becomes the PropertyType value that read_property stores, so "number" is
// stored as PropertyType 1.
constexpr std::string_view kPropertyTypes[] = {"string", "number", "boolean", "object", "array"};
// read_strategy casts the position found here to MergeStrategyType, so reordering these names
// changes what every schema means.
constexpr std::string_view kStrategyTypes[] = {"replace", "deep_merge", "atomic", "ordered_unique", "set_union",
                                               "edge_list"};
// identity_from_content reads position 0 as the primitive-value rule and position 1 as the key
// rule.
constexpr std::string_view kIdentityModes[] = {"primitive_value", "key"};

constexpr json::Field kDocumentFields[] = {{"schema", Presence::Required}};
constexpr json::Record kDocument{"struct SdlDocument", kDocumentFields};

// "required" takes its default, in the positional form as well.
constexpr json::Field kBodyFields[] = {
    {"version", Presence::Required},
    {"required", Presence::Defaulted},
    {"properties", Presence::Required},
};
constexpr json::Record kBody{"struct SdlSchemaBody", kBodyFields};

constexpr json::Field kPropertyFields[] = {{"type", Presence::Required}, {"merge", Presence::Required}};
constexpr json::Record kProperty{"struct PropertyDef", kPropertyFields};

constexpr json::Field kStrategyFields[] = {
    {"type", Presence::Required},
    {"identity", Presence::Defaulted},
    {"source_key", Presence::Defaulted},
    {"target_key", Presence::Defaulted},
};
constexpr json::Record kStrategy{"struct MergeStrategyDef", kStrategyFields};

constexpr std::string_view kIdentityExpected = "internally tagged enum IdentityRule";
constexpr std::string_view kKeyVariant = "struct variant IdentityRule::Key with 1 element";

// Wording for length faults: 1 gives "1 element in sequence", and 0 or 2 give the plural form.
std::string elements_in_sequence(size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

// The members besides "mode" are read only once the whole rule is read, so their faults
// are placed at its closing brace or bracket.
Result<IdentityRule, JsonError> identity_from_content(json::Reader& in, json::TaggedContent content) {
  // Variant 0 carries no data, so its positional form must have no elements; members of its object
  // form are not checked.
  if (content.variant == 0) {
    if (content.positional && !content.elements.empty())
      return fail(in.error_here(json::invalid_length(content.elements.size(), elements_in_sequence(0))));
    return IdentityRule::primitive_value();
  }
  // The key variant's positional form needs exactly one string element, so elements ["id"] give
  // by_key("id"). A non-string first element fails before any length over one is reported.
  if (content.positional) {
    if (content.elements.empty()) return fail(in.error_here(json::invalid_length(0, kKeyVariant)));
    const json::Value& key = content.elements[0];
    if (!key.is_string()) return fail(in.error_here(json::invalid_type(json::describe(key), "a string")));
    if (content.elements.size() > 1)
      return fail(in.error_here(json::invalid_length(content.elements.size(), elements_in_sequence(1))));
    return IdentityRule::by_key(key.get<std::string>());
  }
  // In the object form only members named "key" count and all others are skipped. A second "key"
  // or a non-string one fails, and having none fails as missing.
  const json::Value* key = nullptr;
  for (const auto& [name, value] : content.members) {
    if (name != "key") continue;
    if (key) return fail(in.error_here(json::duplicate_field("key")));
    if (!value.is_string()) return fail(in.error_here(json::invalid_type(json::describe(value), "a string")));
    key = &value;
  }
  if (!key) return fail(in.error_here(json::missing_field("key")));
  return IdentityRule::by_key(key->get<std::string>());
}

Result<std::optional<IdentityRule>, JsonError> read_identity(json::Reader& in) {
  // A null identity reads as an empty optional, which leaves the rule unset instead of failing.
  TEV_ASSIGN_OR_RETURN(bool is_null, in.null());
  if (is_null) return std::optional<IdentityRule>();
  TEV_ASSIGN_OR_RETURN(json::TaggedContent content, in.tagged("mode", kIdentityExpected, kIdentityModes));
  TEV_ASSIGN_OR_RETURN(IdentityRule rule, identity_from_content(in, std::move(content)));
  return std::optional<IdentityRule>(std::move(rule));
}

Result<MergeStrategyDef, JsonError> read_strategy(json::Reader& in) {
  MergeStrategyDef def;
  // Field indexes follow kStrategyFields, so the default case is index 3, target_key.
  TEV_TRY(in.record(kStrategy, [&](size_t field) -> Result<void, JsonError> {
    switch (field) {
      case 0: {
        TEV_ASSIGN_OR_RETURN(size_t type, in.variant(kStrategyTypes));
        def.type = static_cast<MergeStrategyType>(type);
        return {};
      }
      case 1:
        return json::assign(def.identity, read_identity(in));
      case 2:
        return json::assign(def.source_key, in.optional_string());
      default:
        return json::assign(def.target_key, in.optional_string());
    }
  }));
  return def;
}

Result<PropertyDef, JsonError> read_property(json::Reader& in) {
  PropertyDef def;
  TEV_TRY(in.record(kProperty, [&](size_t field) -> Result<void, JsonError> {
    // Index 1 is "merge"; under kPropertyFields the only other index is 0, "type".
    if (field == 1) return json::assign(def.merge, read_strategy(in));
    TEV_ASSIGN_OR_RETURN(size_t type, in.variant(kPropertyTypes));
    def.type = static_cast<PropertyType>(type);
    return {};
  }));
  return def;
}

Result<SdlSchemaBody, JsonError> read_body(json::Reader& in) {
  SdlSchemaBody body;
  TEV_TRY(in.record(kBody, [&](size_t field) -> Result<void, JsonError> {
    switch (field) {
      case 0:
        return json::assign(body.version, in.string());
      case 1:
        // Names are appended in the order written, and repeated names are kept as given.
        return in.sequence("a sequence", [&]() -> Result<void, JsonError> {
          TEV_ASSIGN_OR_RETURN(std::string name, in.string());
          body.required.push_back(std::move(name));
          return {};
        });
      default:
        // A path given twice keeps the definition given last.
        return in.map("a map", [&](std::string path) -> Result<void, JsonError> {
          TEV_ASSIGN_OR_RETURN(PropertyDef def, read_property(in));
          body.properties.insert_or_assign(std::move(path), std::move(def));
          return {};
        });
    }
  }));
  return body;
}

Result<SdlDocument, JsonError> read_document(json::Reader& in) {
  SdlDocument document;
  // The document record has a single field, so the callback ignores its index and always reads the
  // body.
  TEV_TRY(in.record(kDocument, [&](size_t) { return json::assign(document.schema, read_body(in)); }));
  return document;
}

}  // namespace

Result<SdlDocument, JsonError> read_sdl_document(std::string_view text) {
  return json::read_document(text, read_document);
}

}  // namespace tev::merge
