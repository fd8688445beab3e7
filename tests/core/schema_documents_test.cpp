/*
 * Pins the exact serialized text of the commit and manifest schemas against hand-typed goldens, so
 * any change to a keyword, description, escape or member order shows up as a string mismatch. The
 * goldens carry no whitespace between tokens, so json::write must emit the compact form. Further
 * tests check that each builder call yields an independent document and that top-level members
 * keep their defined order instead of being sorted.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_write.h"
#include "core/schema.h"

namespace tev {
namespace {

// Both goldens are typed out member by member from the documents' definitions, not
// produced by the builders.
const std::string kCommitSchema =
    R"j({"$schema":"https://json-schema.org/draft/2020-12/schema",)j"
    R"j("$id":"tev://schema/commit.json",)j"
    R"j("title":"TEV Commit",)j"
    R"j("description":"A TEV commit records a point-in-time snapshot of a manifest plus patch metadata describing what changed.",)j"
    R"j("type":"object",)j"
    R"j("required":["id","timestamp","author","message","manifest_hash"],)j"
    R"j("properties":{)j"
    R"j("id":{"type":"string","pattern":"^[a-f0-9]{64}$","description":"BLAKE3 content-addressed commit identifier."},)j"
    R"j("parent":{"type":["string","null"],"pattern":"^[a-f0-9]{64}$","description":"Parent commit hash. null for the initial commit."},)j"
    R"j("timestamp":{"type":"string","format":"date-time","description":"ISO 8601 timestamp of when the commit was created."},)j"
    R"j("author":{"type":"string","description":"Author identifier (DID key, email, or key fingerprint)."},)j"
    R"j("signature":{"type":"string","description":"Ed25519 signature over the commit hash (optional in v0)."},)j"
    R"j("message":{"type":"string","description":"Human-readable commit message describing the changes."},)j"
    R"j("manifest_hash":{"type":"string","pattern":"^blake3:[a-f0-9]{64}$","description":"BLAKE3 content hash of the resulting manifest after this commit."},)j"
    R"j("changes":{"type":"array","items":{"$ref":"#/definitions/Change"},"description":"Patch metadata describing what changed in this commit."}},)j"
    R"j("definitions":{"Change":{"type":"object","required":["path","operation"],"properties":{)j"
    R"j("path":{"type":"string","description":"Dot-notation path to the changed field. e.g., 'properties.homeworld', 'representations.reference_image.hash'"},)j"
    R"j("operation":{"type":"string","enum":["set","delete","append","remove"],"description":"The kind of change operation."},)j"
    R"j("old_value":{"type":"string","description":"Previous value hash (for verification)."},)j"
    R"j("new_value":{"type":"string","description":"New value hash or literal."}}}}})j";

// Representations map each label through additionalProperties to the Representation definition,
// while provenance is a $ref with a sibling description; both references point into "definitions".
const std::string kManifestSchema =
    R"j({"$schema":"https://json-schema.org/draft/2020-12/schema",)j"
    R"j("$id":"tev://schema/manifest.json",)j"
    R"j("title":"TEV Manifest",)j"
    R"j("description":"The durable representation of a narrative resource. Human-editable, machine-readable, agent-queryable. Characters, locations, scenes, props, and worlds all share this common structure.",)j"
    R"j("type":"object",)j"
    R"j("required":["id","name","entity_type"],)j"
    R"j("properties":{)j"
    R"j("id":{"type":"string","pattern":"^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$","description":"Canonical TEV URI. e.g., tev://moonharbor/character/bramble"},)j"
    R"j("name":{"type":"string","description":"Human-readable display name. e.g., 'Bramble'"},)j"
    R"j("entity_type":{"type":"string","minLength":1,"description":"The kind of narrative entity this manifest describes (any non-empty string)"},)j"
    R"j("version":{"type":"integer","minimum":0,"description":"Monotonic version counter. Incremented on each commit."},)j"
    R"j("principals":{"type":"object","description":"Access control owners/maintainers/publishers (optional).","properties":{)j"
    R"j("owners":{"type":"array","items":{"type":"string"},"description":"Full control — can modify, transfer, delete."},)j"
    R"j("maintainers":{"type":"array","items":{"type":"string"},"description":"Can modify content but not transfer ownership."},)j"
    R"j("publishers":{"type":"array","items":{"type":"string"},"description":"Can publish/distribute but not modify source."}}},)j"
    R"j("properties":{"type":"object","additionalProperties":true,"description":"Entity-specific key-value properties. Character: toy_type, homeworld, affiliation, accessory. Scene: setting, participants, mood, time_of_day, outcome. Location: climate, type, controlled_by, population. Prop: owner, material, weight, color."},)j"
    R"j("representations":{"type":"object","additionalProperties":{"$ref":"#/definitions/Representation"},"description":"Content-addressed representations of this entity. Keys are labels like 'reference_image', 'voice_model', 'mesh'."},)j"
    R"j("references":{"type":"object","additionalProperties":true,"description":"Cross-references to other TEV resources. Common keys: appears_in (array of scene URIs), relationships (array of {target, type} objects), owner (character URI)."},)j"
    R"j("provenance":{"$ref":"#/definitions/Provenance","description":"AI generation provenance metadata — which model, prompt, seed, and parameters were used."},)j"
    R"j("metadata":{"type":"object","additionalProperties":true,"description":"Arbitrary extension metadata. Future-proof escape hatch."}},)j"
    R"j("definitions":{)j"
    R"j("Representation":{"type":"object","required":["hash","format"],"properties":{)j"
    R"j("hash":{"type":"string","pattern":"^blake3:[a-f0-9]{64}$","description":"BLAKE3 content hash of the asset. Format: blake3:<64-hex-chars>"},)j"
    R"j("format":{"type":"string","description":"File format. Examples: png, glb, onnx, wav, mp4, splat"},)j"
    R"j("uri":{"type":"string","description":"Optional storage URI. e.g., gs://assets/moonharbor/bramble/ref.png, s3://bucket/path/to/file.glb"},)j"
    R"j("tier":{"type":"string","enum":["draft","production","distribution"],"description":"Quality tier of the representation. draft = WIP, production = final, distribution = optimized"}}},)j"
    R"j("Provenance":{"type":"object","properties":{)j"
    R"j("model":{"type":"string","description":"AI model used to generate this entity. e.g., 'midjourney-v6', 'gpt-4o', 'stable-diffusion-3'"},)j"
    R"j("prompt_hash":{"type":"string","pattern":"^blake3:[a-f0-9]{64}$","description":"BLAKE3 content hash of the generation prompt."},)j"
    R"j("seed":{"type":"string","description":"Generation seed for reproducibility."},)j"
    R"j("parameters":{"type":"object","additionalProperties":{"type":"string"},"description":"Additional generation parameters. e.g., stylize, chaos, temperature, cfg_scale"},)j"
    R"j("derived_from":{"type":"string","pattern":"^tev://","description":"Parent entity URI this was derived from. e.g., tev://moonharbor/character/bramble/v1"},)j"
    R"j("created_at":{"type":"string","format":"date-time","description":"ISO 8601 creation timestamp."}}}}})j";

TEST(SchemaDocuments, CommitSchemaTextIsExact) { EXPECT_EQ(json::write(commit_schema()), kCommitSchema); }

TEST(SchemaDocuments, ManifestSchemaTextIsExact) { EXPECT_EQ(json::write(manifest_schema()), kManifestSchema); }

// Fails if the builder hands out one shared document, since editing the first copy would then show
// up in the second and in later calls.
TEST(SchemaDocuments, EachCallBuildsAnIndependentDocument) {
  json::Value first = commit_schema();
  json::Value second = commit_schema();
  EXPECT_EQ(first, second);
  // Erases inside a nested object so that a copy sharing only inner members would still be caught.
  first["properties"].erase("id");
  EXPECT_EQ(json::write(second), kCommitSchema);
  EXPECT_EQ(json::write(commit_schema()), kCommitSchema);
}

// The expected order is not alphabetical: "$schema" precedes "$id", so items() must keep insertion
// order.
TEST(SchemaDocuments, TopLevelMemberOrder) {
  json::Value schema = commit_schema();
  std::vector<std::string> names;
  for (const auto& [name, value] : schema.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"$schema", "$id", "title", "description", "type", "required",
                                             "properties", "definitions"}));
}

}  // namespace
}  // namespace tev
