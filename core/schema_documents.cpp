/*
 * Builds the commit and manifest JSON Schema documents as json::Value trees, inserting members one
 * at a time so the code fixes their key order. Small builders give the recurring shapes: a string
 * with a description, a string with a pattern, an array of strings, and an object open to any
 * extra members. The commit document embeds a Change definition, and the manifest document embeds
 * Representation and Provenance definitions. Properties reach these through "$ref" pointers into
 * each document's own "definitions" member, which is written last.
 */
#include "core/schema.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace tev {
namespace {

using json::Value;

// Written as the "$schema" member of both documents.
constexpr std::string_view kDraft202012 = "https://json-schema.org/draft/2020-12/schema";

// Builds an object member by member so that insertion order is the order written here.
Value object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Value out = Value::object();
  for (const auto& [name, value] : members) out[std::string(name)] = value;
  return out;
}

// Each view is turned into a std::string before it is appended, so the array holds string values.
Value strings(std::initializer_list<std::string_view> items) {
  Value out = Value::array();
  for (std::string_view item : items) out.push_back(std::string(item));
  return out;
}

// Gives the members "type" then "description"; typed("string", "Seed.") is
// {"type":"string","description":"Seed."}.
Value typed(std::string_view type, std::string_view description) {
  return object({{"type", type}, {"description", description}});
}

// Member order is type, pattern, description; the pattern is written as given, anchors included.
Value with_pattern(std::string_view type, std::string_view pattern, std::string_view description) {
  return object({{"type", type}, {"pattern", pattern}, {"description", description}});
}

// An array whose items must each be a string, used for the three principal lists.
Value string_array(std::string_view description) {
  return object({{"type", "array"}, {"items", object({{"type", "string"}})}, {"description", description}});
}

// additionalProperties true lets the object hold members of any name and type.
Value open_object(std::string_view description) {
  return object({{"type", "object"}, {"additionalProperties", true}, {"description", description}});
}

// Exactly 64 lowercase hex digits, anchored at both ends; uppercase digits or a "0x" prefix fail.
constexpr std::string_view kHexId = "^[a-f0-9]{64}$";
// The same 64 lowercase hex digits after a literal "blake3:" prefix.
constexpr std::string_view kBlake3 = "^blake3:[a-f0-9]{64}$";

// Each change needs path and operation. operation must be one of four strings, while old_value and
// new_value, when present, are only required to be strings.
Value change_definition() {
  return object({
      {"type", "object"},
      {"required", strings({"path", "operation"})},
      {"properties",
       object({
           {"path", typed("string",
                          "Dot-notation path to the changed field. e.g., 'properties.homeworld', "
                          "'representations.reference_image.hash'")},
           {"operation", object({{"type", "string"},
                                 {"enum", strings({"set", "delete", "append", "remove"})},
                                 {"description", "The kind of change operation."}})},
           {"old_value", typed("string", "Previous value hash (for verification).")},
           {"new_value", typed("string", "New value hash or literal.")},
       })},
  });
}

// hash and format are required, and hash must carry the blake3 prefix. tier, when present, must be
// one of three values; uri is any string.
Value representation_definition() {
  return object({
      {"type", "object"},
      {"required", strings({"hash", "format"})},
      {"properties",
       object({
           {"hash", with_pattern("string", kBlake3,
                                 "BLAKE3 content hash of the asset. Format: blake3:<64-hex-chars>")},
           {"format", typed("string", "File format. Examples: png, glb, onnx, wav, mp4, splat")},
           {"uri", typed("string",
                         "Optional storage URI. e.g., gs://assets/moonharbor/bramble/ref.png, "
                         "s3://bucket/path/to/file.glb")},
           {"tier", object({{"type", "string"},
                            {"enum", strings({"draft", "production", "distribution"})},
                            {"description",
                             "Quality tier of the representation. draft = WIP, production = final, "
                             "distribution = optimized"}})},
       })},
  });
}

Value provenance_definition() {
  return object({
      {"type", "object"},
      {"properties",
       object({
           {"model", typed("string",
                           "AI model used to generate this entity. e.g., 'midjourney-v6', 'gpt-4o', "
                           "'stable-diffusion-3'")},
           {"prompt_hash",
            with_pattern("string", kBlake3, "BLAKE3 content hash of the generation prompt.")},
           {"seed", typed("string", "Generation seed for reproducibility.")},
           {"parameters",
            object({{"type", "object"},
                    {"additionalProperties", object({{"type", "string"}})},
                    {"description",
                     "Additional generation parameters. e.g., stylize, chaos, temperature, cfg_scale"}})},
           {"derived_from",
            with_pattern("string", "^tev://",
                         "Parent entity URI this was derived from. e.g., "
                         "tev://moonharbor/character/bramble/v1")},
           {"created_at", object({{"type", "string"},
                                  {"format", "date-time"},
                                  {"description", "ISO 8601 creation timestamp."}})},
       })},
  });
}

}  // namespace

// Requires id, timestamp, author, message and manifest_hash. parent may be null or a string; JSON
// Schema applies pattern only to strings, so null passes while a string must be 64 hex digits.
// Each item of changes is checked against the Change definition through its $ref, and the commit
// itself may carry members not listed.
json::Value commit_schema() {
  return object({
      {"$schema", kDraft202012},
      {"$id", "tev://schema/commit.json"},
      {"title", "TEV Commit"},
      {"description",
       "A TEV commit records a point-in-time snapshot of a manifest plus patch metadata describing "
       "what changed."},
      {"type", "object"},
      {"required", strings({"id", "timestamp", "author", "message", "manifest_hash"})},
      {"properties",
       object({
           {"id", with_pattern("string", kHexId, "BLAKE3 content-addressed commit identifier.")},
           {"parent", object({{"type", strings({"string", "null"})},
                              {"pattern", kHexId},
                              {"description", "Parent commit hash. null for the initial commit."}})},
           {"timestamp", object({{"type", "string"},
                                 {"format", "date-time"},
                                 {"description", "ISO 8601 timestamp of when the commit was created."}})},
           {"author", typed("string", "Author identifier (DID key, email, or key fingerprint).")},
           {"signature", typed("string", "Ed25519 signature over the commit hash (optional in v0).")},
           {"message", typed("string", "Human-readable commit message describing the changes.")},
           {"manifest_hash",
            with_pattern("string", kBlake3,
                         "BLAKE3 content hash of the resulting manifest after this commit.")},
           {"changes", object({{"type", "array"},
                               {"items", object({{"$ref", "#/definitions/Change"}})},
                               {"description", "Patch metadata describing what changed in this commit."}})},
       })},
      {"definitions", object({{"Change", change_definition()}})},
  });
}

json::Value manifest_schema() {
  return object({
      {"$schema", kDraft202012},
      {"$id", "tev://schema/manifest.json"},
      {"title", "TEV Manifest"},
      {"description",
       "The durable representation of a narrative resource. Human-editable, machine-readable, "
       "agent-queryable. Characters, locations, scenes, props, and worlds all share this common "
       "structure."},
      {"type", "object"},
      {"required", strings({"id", "name", "entity_type"})},
      {"properties",
       object({
           {"id", with_pattern("string", "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$",
                               "Canonical TEV URI. e.g., tev://moonharbor/character/bramble")},
           {"name", typed("string", "Human-readable display name. e.g., 'Bramble'")},
           {"entity_type",
            object({{"type", "string"},
                    {"minLength", 1},
                    {"description",
                     "The kind of narrative entity this manifest describes (any non-empty string)"}})},
           {"version", object({{"type", "integer"},
                               {"minimum", 0},
                               {"description", "Monotonic version counter. Incremented on each commit."}})},
           {"principals",
            object({{"type", "object"},
                    {"description", "Access control owners/maintainers/publishers (optional)."},
                    {"properties",
                     object({
                         {"owners", string_array("Full control — can modify, transfer, delete.")},
                         {"maintainers", string_array("Can modify content but not transfer ownership.")},
                         {"publishers", string_array("Can publish/distribute but not modify source.")},
                     })}})},
           {"properties",
            open_object("Entity-specific key-value properties. Character: toy_type, homeworld, "
                        "affiliation, accessory. Scene: setting, participants, mood, time_of_day, "
                        "outcome. Location: climate, type, controlled_by, population. Prop: owner, "
                        "material, weight, color.")},
           {"representations",
            object({{"type", "object"},
                    {"additionalProperties", object({{"$ref", "#/definitions/Representation"}})},
                    {"description",
                     "Content-addressed representations of this entity. Keys are labels like "
                     "'reference_image', 'voice_model', 'mesh'."}})},
           {"references",
            open_object("Cross-references to other TEV resources. Common keys: appears_in (array of "
                        "scene URIs), relationships (array of {target, type} objects), owner "
                        "(character URI).")},
           {"provenance",
            object({{"$ref", "#/definitions/Provenance"},
                    {"description",
                     "AI generation provenance metadata — which model, prompt, seed, and parameters "
                     "were used."}})},
           {"metadata", open_object("Arbitrary extension metadata. Future-proof escape hatch.")},
       })},
      {"definitions", object({{"Representation", representation_definition()},
                              {"Provenance", provenance_definition()}})},
  });
}

}  // namespace tev
