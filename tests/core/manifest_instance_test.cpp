// Validation reads a manifest in place; it must report exactly what validating the
// manifest's JSON tree reports, line for line and in the same order.
#include "core/manifest_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/schema.h"

namespace tev {
namespace {

using yaml::Value;

// Builds random manifests, valid and invalid, from a seeded mt19937_64, so a given seed always
// gives the same sequence. Choices include empty strings, keys holding '/' and '~', NaN floats,
// and null or NaN mapping keys. These make some manifests fail the schema and some fail to become
// JSON at all.
class ManifestGenerator {
 public:
  explicit ManifestGenerator(uint64_t seed) : rng_(seed) {}

  Manifest manifest() {
    Manifest m;
    m.id = pick({"tev://moonharbor/character/bramble", "tev://a/b", "", "tev://a/b/c d"});
    m.name = pick({"Bramble", ""});
    m.entity_type = EntityType(pick({"character", "", "a.b"}));
    // Half the versions are 0; the rest are any 64-bit value.
    m.version = chance(50) ? 0 : rng_();
    if (chance(50)) m.principals = Principal{texts(), texts(), texts()};
    // insert_or_assign replaces the entry when a picked key repeats, so a map can end with fewer
    // entries than were drawn.
    for (size_t i = below(4); i > 0; --i) m.properties.insert_or_assign(pick({"mood", "a/b", "~0", ""}), value(3));
    for (size_t i = below(4); i > 0; --i) m.representations.insert_or_assign(pick({"view", "a/b", "~x"}), representation());
    for (size_t i = below(3); i > 0; --i) m.references.insert_or_assign(pick({"owner", "appears_in"}), value(2));
    if (chance(50)) m.provenance = provenance();
    for (size_t i = below(3); i > 0; --i) m.metadata.insert_or_assign(pick({"source", "branch"}), value(2));
    return m;
  }

  Value value(int depth) {
    // At depth 0 only draws 0–5, the scalars, are possible. Above it, draws 6 and 7 add sequences
    // and tagged values, and the default takes 8 and 9 for mappings. Each of these is built one
    // level shallower.
    switch (below(depth > 0 ? 10 : 6)) {
      case 0: return Value::null();
      case 1: return Value::boolean(chance(50));
      case 2: return Value::integer(chance(50) ? -3 : 7);
      case 3: return Value::floating(chance(30) ? NAN : 2.5);
      case 4: return Value::string(pick({"x", "tev://a/b/c", ""}));
      case 5: return Value::unsigned_int(rng_());
      case 6: {
        yaml::Sequence items;
        for (size_t i = below(3); i > 0; --i) items.push_back(value(depth - 1));
        return Value::sequence(std::move(items));
      }
      case 7: return Value::tagged(pick({"t", "!"}), value(depth - 1));
      default: {
        yaml::Mapping mapping;
        for (size_t i = below(4); i > 0; --i) {
          // About one key in five is an unsigned 0–2, whose text can equal the string keys "0" or
          // "1". A further 3% of keys are then replaced by null or NaN.
          Value key = chance(20) ? Value::unsigned_int(below(3)) : Value::string(pick({"0", "1", "k"}));
          if (chance(3)) key = chance(50) ? Value::null() : Value::floating(NAN);
          mapping.insert(std::move(key), value(depth - 1));
        }
        return Value::mapping(std::move(mapping));
      }
    }
  }

 private:
  Representation representation() {
    Representation r;
    // Hashes vary in hex case and prefix, formats and URIs may be empty, and tiers come from four
    // names.
    r.hash = pick({"blake3:" + std::string(64, 'a'), "blake3:" + std::string(64, 'A'), "sha1:x"});
    r.format = pick({"png", ""});
    if (chance(50)) r.uri = pick({"s3://bucket/x.glb", ""});
    if (chance(50)) r.tier = pick({"draft", "production", "distribution", "final"});
    return r;
  }

  Provenance provenance() {
    Provenance p;
    if (chance(50)) p.model = "gpt-4o";
    if (chance(50)) p.prompt_hash = pick({"blake3:" + std::string(64, 'b'), "blake3:"});
    if (chance(50)) p.seed = "42";
    for (size_t i = below(3); i > 0; --i) p.parameters.insert_or_assign(pick({"chaos", "a/b"}), "1");
    if (chance(50)) p.derived_from = pick({"tev://a/b/c/v1", "http://x"});
    if (chance(50)) p.created_at = *parse_timestamp("2025-01-02T03:04:05.250Z");
    return p;
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (size_t i = below(3); i > 0; --i) out.push_back(pick({"did:key:a", ""}));
    return out;
  }

  std::string pick(std::initializer_list<std::string> options) {
    // The list must not be empty, since below takes its count as a divisor.
    return *(options.begin() + static_cast<std::ptrdiff_t>(below(options.size())));
  }
  // Takes a 64-bit draw modulo n, so n must be above zero.
  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
  // For example, chance(3) is true only when below(100) gives 0, 1 or 2.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

  std::mt19937_64 rng_;
};

// Keeps the errors' order, so two reports compare as plain vectors of lines.
std::vector<std::string> lines(const std::vector<json::SchemaError>& errors) {
  std::vector<std::string> out;
  for (const json::SchemaError& error : errors) out.push_back(error.line());
  return out;
}

// What validating the JSON tree reports: the conversion's error, or the schema's lines.
std::vector<std::string> through_tree(const json::SchemaValidator& validator, const Manifest& manifest) {
  // A failed conversion gives a single line built from the first payload entry of its error, in
  // the same form validate_manifest must report.
  auto tree = manifest.to_json_value();
  if (!tree.ok()) return {"manifest serialization error: " + tree.error().payload().front()};
  return lines(validator.validate(*tree));
}

TEST(ManifestInstance, ValidationAgreesWithTheJsonTree) {
  // Compiled once and reused for every generated manifest.
  auto validator = json::SchemaValidator::compile(manifest_schema());
  ASSERT_TRUE(validator.ok());
  // The fixed seed makes any failure reproducible from its manifest index.
  ManifestGenerator gen(20251214);
  size_t invalid = 0, unserializable = 0;
  for (int i = 0; i < 3000; ++i) {
    Manifest manifest = gen.manifest();
    std::vector<std::string> expected = through_tree(*validator, manifest);
    ValidationResult result = validate_manifest(manifest);
    // A passing result stands for an empty list of lines.
    std::vector<std::string> ours = result.ok() ? std::vector<std::string>{} : result.error();
    // Stops at the first disagreement and prints that manifest as YAML.
    ASSERT_EQ(ours, expected) << "manifest " << i << ": " << manifest.to_yaml().value();
    invalid += expected.empty() ? 0 : 1;
    unserializable += !expected.empty() && expected[0].starts_with("manifest serialization error") ? 1 : 0;
  }
  // These bounds check that the generator gives a real mix: over 300 and under 2900 of the 3000
  // are invalid, and more than 10 fail at conversion to JSON.
  EXPECT_GT(invalid, 300u);
  EXPECT_LT(invalid, 2900u);
  EXPECT_GT(unserializable, 10u);
}

// A schema that looks into free-form values and applies every keyword to them reads them
// through their JSON trees, with the same verdicts.
TEST(ManifestInstance, FreeFormValuesSeenAsTheirTrees) {
  // The schema reaches into every part of the manifest. It requires a member no manifest has and
  // sets a minimum on version. It puts items, enum and minLength on principal lists and nests
  // additionalProperties with a type list on free-form properties. It uses enum with array and
  // object members plus a pattern on references, asks for an array type that the metadata object
  // never has, and sets an enum on created_at.
  json::Value schema = json::Value::parse(R"({
    "type": "object",
    "required": ["metadata", "nothing"],
    "properties": {
      "version": {"minimum": 5},
      "principals": {"properties": {"owners": {"items": {"minLength": 1, "enum": ["did:key:a"]}}}},
      "properties": {"additionalProperties": {"type": ["object", "string"], "required": ["k"],
        "properties": {"1": {"enum": [7, null, "x"]}, "k": {"minimum": 0}},
        "additionalProperties": {"items": {"type": "string", "minLength": 1}}}},
      "references": {"additionalProperties": {"enum": [[true], {"0": null}], "pattern": "^tev:"}},
      "metadata": {"type": "array"},
      "provenance": {"properties": {"created_at": {"enum": ["2025-01-02T03:04:05.250Z"]},
                                    "parameters": {"additionalProperties": {"type": "integer"}}}}
    }})");
  auto validator = json::SchemaValidator::compile(schema);
  ASSERT_TRUE(validator.ok()) << validator.error();
  ManifestGenerator gen(7);
  for (int i = 0; i < 2000; ++i) {
    Manifest manifest = gen.manifest();
    // Manifests that cannot become JSON are skipped, since there is no tree to compare against.
    if (json_form_error(manifest)) continue;
    auto tree = manifest.to_json_value();
    ASSERT_TRUE(tree.ok());
    // ManifestInstance lets the validator read the manifest directly. Its error lines must equal,
    // in the same order, those from the converted tree.
    ASSERT_EQ(lines(validator->validate(ManifestInstance(manifest))), lines(validator->validate(*tree)))
        << "manifest " << i << ": " << json::write(*tree);
  }
}

TEST(ManifestInstance, JsonFormErrorNamesTheFirstKeyWithoutJsonText) {
  Manifest manifest = Manifest::create("r", EntityType("character"), "c", "n");
  EXPECT_FALSE(json_form_error(manifest));
  yaml::Mapping bad_key;
  bad_key.insert(Value::null(), Value::null());
  yaml::Mapping nan_key;
  nan_key.insert(Value::floating(NAN), Value::null());
  manifest.metadata.insert_or_assign("m", Value::mapping(bad_key));
  manifest.references.insert_or_assign("r", Value::sequence({Value::tagged("t", Value::mapping(nan_key))}));
  // Two keys have no JSON text: a null key under metadata "m", and a NaN key inside a tagged value
  // inside the sequence under reference "r".
  auto error = json_form_error(manifest);
  ASSERT_TRUE(error);
  // References come before metadata, so the NaN key under "r" is reported rather than the null key
  // under "m".
  EXPECT_EQ(error->text(), "float key must be finite (got NaN or +/-inf)");
  // validate_manifest reports the same error as its one line with the serialization prefix.
  EXPECT_EQ(validate_manifest(manifest).error(),
            std::vector<std::string>{"manifest serialization error: float key must be finite (got NaN or +/-inf)"});
}

}  // namespace
}  // namespace tev
