/*
 * Tests Manifest from creation to disk. It covers building one from its identity parts, setters
 * that replace by key and keep keys in byte order, the value tree and YAML text it writes, the
 * content hash, version bumps, and a round trip through a file. The file tests check error kinds
 * and messages for missing, non-UTF-8 and non-manifest input, and for writes that a file or
 * directory blocks. A last test parses numbers under a comma-decimal locale, showing that reading
 * does not follow the process locale. TempDir and slurp give each file test its own directory and
 * exact bytes to compare.
 */
#include "core/manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/content.h"
#include "core/yaml_write.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using yaml::Value;

// Owns a fresh directory under the system temp path for one test and removes it, with everything
// inside, when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tev-manifest-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the pattern in place, which is why it gets the
    // mutable buffer of a std::string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the file in binary mode, so the comparison with to_yaml() sees the exact bytes.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Manifest, CreateBuildsTheIdentityFromItsParts) {
  Manifest m = Manifest::create("demo", EntityType("character"), "hero", "Hero");
  EXPECT_EQ(m.id, "tev://demo/character/hero");
  EXPECT_EQ(m.name, "Hero");
  EXPECT_EQ(m.entity_type.name(), "character");
  EXPECT_EQ(m.version, 0u);
  EXPECT_FALSE(m.principals.has_value());
  EXPECT_FALSE(m.provenance.has_value());
  EXPECT_TRUE(m.properties.empty() && m.representations.empty() && m.references.empty() && m.metadata.empty());

  // For a world the slug argument is dropped and the project name takes its place; a slug holding
  // a slash is kept whole.
  EXPECT_EQ(Manifest::create("demo", EntityType("world"), "ignored", "W").id, "tev://demo/world/demo");
  EXPECT_EQ(Manifest::create("demo", EntityType("scene"), "act1/open", "S").id, "tev://demo/scene/act1/open");
}

TEST(Manifest, SettersReplaceAndKeepByteOrder) {
  Manifest m = Manifest::create("r", EntityType("prop"), "p", "P");
  // The keys make byte order differ from insertion order: digits sort before upper case and upper
  // case before lower, and '10' before '9'.
  for (const char* key : {"b", "A", "a", "10", "9"}) m.set_property(key, Value::string(key));
  // Setting a key already present replaces its value, so the count stays at five.
  m.set_property("a", Value::unsigned_int(2));
  ASSERT_EQ(m.properties.size(), 5u);
  EXPECT_EQ(m.properties.at("a"), Value::unsigned_int(2));
  std::string order;
  for (const auto& [key, value] : m.properties) order += key + " ";
  EXPECT_EQ(order, "10 9 A a b ");
  // Keys that read as numbers are quoted so they load back as strings; the replaced 'a' is written
  // as a bare integer.
  EXPECT_NE(m.to_yaml()->find("properties:\n  '10': '10'\n  '9': '9'\n  A: A\n  a: 2\n  b: b\n"), std::string::npos);

  m.add_reference("ship", Value::string("tev://r/prop/ship"));
  // A reference added under an existing name replaces the earlier one, as the setters do.
  m.add_reference("ship", Value::unsigned_int(1));
  EXPECT_EQ(m.references.at("ship"), Value::unsigned_int(1));
  m.set_representation("img", Representation{"h1", "png", std::nullopt, std::nullopt});
  m.set_representation("img", Representation{"h2", "jpg", "u", "draft"});
  EXPECT_EQ(m.representations.at("img").hash, "h2");
  EXPECT_EQ(m.representations.size(), 1u);
}

TEST(Manifest, InsertionOrderDoesNotChangeTheText) {
  Manifest a = Manifest::create("r", EntityType("prop"), "p", "P");
  Manifest b = a;
  for (const char* key : {"x", "y", "z"}) a.set_property(key, Value::string(key));
  for (const char* key : {"z", "x", "y"}) b.set_property(key, Value::string(key));
  EXPECT_EQ(*a.to_yaml(), *b.to_yaml());
  EXPECT_EQ(*a.content_hash(), *b.content_hash());
  // The hash is taken over the YAML text itself, so equal text means an equal hash.
  EXPECT_EQ(*a.content_hash(), ContentHash::from_str_content(*a.to_yaml()).text());
}

TEST(Manifest, BumpVersionWraps) {
  Manifest m = Manifest::create("r", EntityType("prop"), "p", "P");
  m.bump_version();
  EXPECT_EQ(m.version, 1u);
  // At the top of the 64-bit range the next bump wraps to zero rather than failing.
  m.version = UINT64_MAX;
  m.bump_version();
  EXPECT_EQ(m.version, 0u);
}

TEST(Manifest, ValueTreeWritesAsTheText) {
  Manifest m = Manifest::create("r", EntityType("prop"), "p", "P");
  m.metadata["default_branch"] = Value::string("main");
  m.provenance = Provenance{};
  m.provenance->created_at = Timestamp{1740830400, 0};
  auto tree = m.to_value();
  ASSERT_TRUE(tree.ok());
  const yaml::Mapping& root = tree->as_mapping();
  std::string keys;
  for (const auto& [k, v] : root) keys += k.as_string() + " ";
  // Members come in this fixed field order. Empty collections still appear, while principals,
  // never set, has no key and provenance, once set, has one.
  EXPECT_EQ(keys, "id name entity_type version properties representations references provenance metadata ");
  EXPECT_EQ(*root.find(Value::string("version")), Value::unsigned_int(0));
  EXPECT_EQ(*root.find(Value::string("provenance"))->as_mapping().find(Value::string("created_at")),
            Value::string("2025-03-01T12:00:00Z"));
  EXPECT_EQ(*yaml::write(*tree), *m.to_yaml());
}

TEST(Manifest, ToFileCreatesTheTreeAndFromFileReadsItBack) {
  TempDir dir;
  fs::path path = dir.path() / "a" / "b" / "character" / "hero.yaml";
  Manifest m = Manifest::create("demo", EntityType("character"), "hero", "Hero \xF0\x9F\x98\x80");
  m.set_property("age", Value::unsigned_int(30));
  ASSERT_TRUE(m.to_file(path).ok());
  EXPECT_EQ(slurp(path), *m.to_yaml());
  auto back = Manifest::from_file(path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, m);

  // Rewriting replaces the whole file, keeps its permissions and leaves nothing beside it.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  m.set_property("age", Value::unsigned_int(31));
  ASSERT_TRUE(m.to_file(path).ok());
  EXPECT_EQ(slurp(path), *m.to_yaml());
  // Masking with perms::all keeps set-id and sticky bits out of the comparison.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(Manifest, FileErrors) {
  TempDir dir;
  Manifest m = Manifest::create("demo", EntityType("character"), "hero", "Hero");

  auto missing = Manifest::from_file(dir.path() / "missing.yaml");
  ASSERT_FALSE(missing.ok());
  // I/O errors carry the operating system's text and error number after the prefix.
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory (os error 2)");

  fs::path bad_utf8 = dir.path() / "bad.yaml";
  // A lone 0xFF byte is never valid UTF-8, so reading fails before any YAML is parsed.
  std::ofstream(bad_utf8) << "id: \xFF\n";
  EXPECT_EQ(Manifest::from_file(bad_utf8).error().message(), "I/O error: stream did not contain valid UTF-8");

  fs::path not_manifest = dir.path() / "list.yaml";
  std::ofstream(not_manifest) << "- a\n";
  // A top-level sequence is valid YAML but not a manifest; the message names the file.
  EXPECT_EQ(Manifest::from_file(not_manifest).error().message(),
            "manifest parse error for '" + not_manifest.string() + "': invalid type: sequence, expected struct Manifest");
  // from_yaml reports '<string>' where from_file reports the path.
  EXPECT_EQ(Manifest::from_yaml("- a").error().message(),
            "manifest parse error for '<string>': invalid type: sequence, expected struct Manifest");

  // A file where a directory is needed: nothing is written.
  fs::path blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  // blocker is a regular file, so the parent directory cannot be created; that failure is of the
  // Io kind, not ManifestWrite.
  auto under_file = m.to_file(blocker / "hero.yaml");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().kind(), TevErrorKind::Io);

  // The target is a directory: the write fails and no temporary file is left behind.
  fs::path target_dir = dir.path() / "taken.yaml";
  fs::create_directory(target_dir);
  auto over_dir = m.to_file(target_dir);
  ASSERT_FALSE(over_dir.ok());
  // Here the parent exists, so the failure comes from the write itself and is reported as
  // ManifestWrite with the target path.
  EXPECT_EQ(over_dir.error().kind(), TevErrorKind::ManifestWrite);
  EXPECT_EQ(over_dir.error().message(),
            "manifest write error for '" + target_dir.string() + "': Is a directory (os error 21)");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    ++entries;
  }
  // missing.yaml was never created, so bad.yaml, list.yaml, blocker and taken.yaml are the only
  // four entries.
  EXPECT_EQ(entries, 4u);
}

TEST(Manifest, NumbersReadTheSameUnderAnyLocale) {
  TempDir dir;
  // Compiles a locale whose decimal separator is a comma into the temp directory; LOCPATH then
  // lets setlocale find it without a system install.
  std::string command = "localedef -i de_DE -f UTF-8 " + (dir.path() / "de_DE.UTF-8").string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef is not available";
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "German locale cannot be loaded";
  // Parsed while that locale is active: 1.5 must still load as a float, and 2,5 must stay a
  // string.
  auto m = Manifest::from_yaml("id: a\nname: b\nentity_type: c\nproperties:\n  x: 1.5\n  y: 2,5\n");
  // Locale and LOCPATH are restored before any assertion, so a failed ASSERT cannot leave them set
  // for later tests.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->properties.at("x"), Value::floating(1.5));
  EXPECT_EQ(m->properties.at("y"), Value::string("2,5"));
}

}  // namespace
}  // namespace tev
