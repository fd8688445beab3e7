// Byte-exact stored text: manifests built in code must give the hand-written files, and
// their content hash must be the BLAKE3 that b3sum printed for each file (B3SUMS).
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/content.h"
#include "core/manifest.h"

namespace tev {
namespace {

using yaml::Value;

// Every golden file and B3SUMS are read from this directory under TEV_TEST_DATA_DIR.
const std::string kDir = std::string(TEV_TEST_DATA_DIR) + "/manifest/";

// Binary mode keeps line endings as they are, so comparisons are byte for byte.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each B3SUMS entry is a hex digest followed by a file name. The digest gets the "blake3:" prefix
// so it compares directly with ContentHash text. Reading stops at the first entry that does not
// parse as two words.
std::map<std::string, std::string> b3sums() {
  std::map<std::string, std::string> sums;
  std::istringstream in(slurp(kDir + "B3SUMS"));
  std::string hex, name;
  while (in >> hex >> name) sums[name] = "blake3:" + hex;
  return sums;
}

// Hashing fixed literals gives representation and prompt hashes that are the same on every run.
std::string hash_of(std::string_view text) { return ContentHash::from_str_content(text).text(); }

// Sets only the arguments of Manifest::create; everything else keeps its defaults.
Manifest minimal() { return Manifest::create("demo", EntityType("character"), "hero", "Hero"); }

// Principals are present but empty here, unlike minimal, where they are absent.
Manifest empty_principals() {
  Manifest m = Manifest::create("demo", EntityType("location"), "harbor", "The Harbor");
  m.version = 3;
  m.principals = Principal{};
  return m;
}

// Properties are set out of key order, with keys that differ in case ("Age", "age_text") and
// numeric-looking keys ("9", "10"). The golden file therefore fixes the written order of keys. One
// representation has neither uri nor tier and the other has both. created_at carries a fractional
// second.
Manifest full() {
  Manifest m = Manifest::create("demo", EntityType("character"), "mira", "Mira Okafor");
  m.version = 12;
  m.principals = Principal{{"alice"}, {"bob", "carol"}, {"studio"}};
  m.set_property("title", Value::string("Captain"));
  m.set_property("nickname", Value::string(""));
  m.set_property("height", Value::floating(1.75));
  m.set_property("age_text", Value::string("34"));
  m.set_property("Age", Value::unsigned_int(34));
  m.set_property("9", Value::string("nine"));
  m.set_property("10", Value::string("ten"));
  m.set_representation("voice", Representation{hash_of("voice"), "ogg", std::nullopt, std::nullopt});
  m.set_representation("portrait",
                       Representation{hash_of("portrait"), "png", "https://media.example/mira.png", "production"});
  m.add_reference("ship", Value::string("tev://demo/prop/dawnrunner"));
  Provenance p;
  p.model = "imagegen-2";
  p.prompt_hash = hash_of("prompt");
  p.seed = "42";
  p.parameters = {{"style", "noir"}, {"steps", "30"}};
  p.derived_from = "tev://demo/character/mira-draft";
  p.created_at = *parse_timestamp("2025-03-01T12:00:00.25Z");
  m.provenance = p;
  m.metadata["default_branch"] = Value::string("main");
  return m;
}

// Exercises scalar and nested forms. It covers a tab in the name, bytes above 0x7f, floats on both
// sides of the plain/exponent switch, infinities, NaN and negative zero, and a multi-line string.
// It also covers mapping keys of several kinds, including a 200-character key and a sequence key,
// and tagged mapping, scalar and sequence values.
Manifest values() {
  Manifest m = Manifest::create("demo", EntityType("scene"), "opening", "Opening\tScene");
  m.version = 1;
  m.set_property("emoji", Value::string("\xF0\x9F\x98\x80 wave"));
  double inf = std::numeric_limits<double>::infinity();
  m.set_property("floats", Value::sequence({Value::floating(1e16), Value::floating(1e15), Value::floating(0.00001),
                                            Value::floating(0.000001), Value::floating(inf), Value::floating(-inf),
                                            Value::floating(std::numeric_limits<double>::quiet_NaN()),
                                            Value::floating(-0.0), Value::floating(1.5e-7)}));
  m.set_property("literal", Value::string("line one\nline two"));
  yaml::Mapping mixed;
  mixed.insert(Value::string(std::string(200, 'k')), Value::string("long key"));
  mixed.insert(Value::unsigned_int(1), Value::string("one"));
  mixed.insert(Value::boolean(true), Value::string("yes-ish"));
  mixed.insert(Value::null(), Value::string("nothing"));
  mixed.insert(Value::sequence({Value::string("a")}), Value::string("seq key"));
  m.set_property("mixed", Value::mapping(std::move(mixed)));
  yaml::Mapping color;
  color.insert(Value::string("r"), Value::unsigned_int(255));
  m.set_property("tagged", Value::tagged("color", Value::mapping(std::move(color))));
  m.set_property("tagged_scalar", Value::tagged("mark", Value::unsigned_int(7)));
  m.set_property("tagged_list", Value::tagged("pair", Value::sequence({Value::unsigned_int(1), Value::integer(-2)})));
  return m;
}

// Pairs a golden file name with the function that builds its manifest.
struct Golden {
  const char* file;
  Manifest (*build)();
};

const Golden kGoldens[] = {
    {"minimal.yaml", minimal},
    {"empty_principals.yaml", empty_principals},
    {"full.yaml", full},
    {"values.yaml", values},
};

TEST(ManifestGolden, WrittenTextMatchesTheFileByteForByte) {
  for (const Golden& g : kGoldens) {
    // Names the file in any failure reported during this iteration.
    SCOPED_TRACE(g.file);
    auto text = g.build().to_yaml();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, slurp(kDir + g.file));
  }
}

TEST(ManifestGolden, ContentHashIsTheB3sumOfTheFile) {
  auto sums = b3sums();
  // The counts must match. sums.at below throws if a golden's name is missing from B3SUMS.
  ASSERT_EQ(sums.size(), std::size(kGoldens));
  for (const Golden& g : kGoldens) {
    SCOPED_TRACE(g.file);
    auto hash = g.build().content_hash();
    ASSERT_TRUE(hash.ok());
    EXPECT_EQ(*hash, sums.at(g.file));
  }
}

// Reading must give a manifest equal to the built one, and writing it again must give the same
// bytes. The reader and writer thus agree in both directions.
TEST(ManifestGolden, ReadingTheFileGivesTheSameManifestAndText) {
  for (const Golden& g : kGoldens) {
    SCOPED_TRACE(g.file);
    auto read = Manifest::from_file(kDir + g.file);
    ASSERT_TRUE(read.ok()) << read.error().message();
    Manifest built = g.build();
    EXPECT_EQ(*read, built);
    EXPECT_EQ(*read->to_yaml(), slurp(kDir + g.file));
  }
}

}  // namespace
}  // namespace tev
