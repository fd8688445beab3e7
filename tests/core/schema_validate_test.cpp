/*
 * Checks validate_commit and validate_manifest, which report a typed Commit or Manifest as lines
 * of the form "path: message", against tables of edits applied to a known-valid object. Each case
 * starts from a fresh valid object, so edits never leak between cases. Expected lines follow key
 * order and use JSON Pointer escapes in paths. A manifest with a property key that has no JSON
 * form yields a single serialization line and no schema check, and commit validation must give the
 * same lines from several threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/commit.h"
#include "core/manifest.h"
#include "core/schema.h"

namespace tev {
namespace {

using Lines = std::vector<std::string>;

// kHex matches the commit id pattern and kHash the blake3 pattern, so the valid objects produce no
// lines.
const std::string kHex(64, 'a');
const std::string kHash = "blake3:" + std::string(64, 'b');

// Turns a result into its error lines, or an empty list when validation passed.
Lines commit_lines(const Commit& commit) {
  ValidationResult result = validate_commit(commit);
  return result.ok() ? Lines{} : result.error();
}

Commit valid_commit() {
  // Fields in order: id, no parent, a zero timestamp, author, no signature, message, manifest
  // hash, and one change for each of the four operations.
  return Commit{kHex, std::nullopt, {0, 0}, "a", std::nullopt, "m", kHash,
                {Change::set("p", std::nullopt, "n"), Change::delete_("q", "o"), Change::append("r", "n"),
                 Change{"s", ChangeOp::Remove, "o", "n"}}};
}

TEST(ValidateCommit, Table) {
  struct Case {
    const char* what;
    void (*edit)(Commit&);
    Lines expected;
  };
  // Lines follow key order, e.g. "id and hash" gives /id before /manifest_hash; a trailing line
  // feed appears escaped as \n and is rejected because this pattern's "$" does not match before a
  // final feed.
  const Case cases[] = {
      {"no parent, every operation", [](Commit&) {}, {}},
      {"lower-case parent", [](Commit& c) { c.parent = std::string(64, 'f'); }, {}},
      {"signature and far timestamp", [](Commit& c) { c.signature = "x"; c.timestamp = {-99999999999, 1}; }, {}},
      {"upper-case parent", [](Commit& c) { c.parent = std::string(64, 'F'); },
       {"/parent: \"" + std::string(64, 'F') + "\" does not match \"^[a-f0-9]{64}$\""}},
      {"short id", [](Commit& c) { c.id = "abc"; }, {R"(/id: "abc" does not match "^[a-f0-9]{64}$")"}},
      {"id and hash", [](Commit& c) { c.id = ""; c.manifest_hash = "blake3:xyz"; },
       {R"(/id: "" does not match "^[a-f0-9]{64}$")",
        R"(/manifest_hash: "blake3:xyz" does not match "^blake3:[a-f0-9]{64}$")"}},
      {"id with trailing line feed", [](Commit& c) { c.id += "\n"; },
       {"/id: \"" + std::string(64, 'a') + "\\n\" does not match \"^[a-f0-9]{64}$\""}},
  };
  for (const Case& c : cases) {
    // Each case edits its own fresh copy.
    Commit commit = valid_commit();
    c.edit(commit);
    EXPECT_EQ(commit_lines(commit), c.expected) << c.what;
  }
}

// Eight threads validate the same commit at once; each must get the identical single line.
TEST(ValidateCommit, ConcurrentCallsAgree) {
  Commit bad = valid_commit();
  bad.id = "x";
  std::vector<std::thread> threads;
  std::vector<Lines> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = commit_lines(bad); });
  for (auto& t : threads) t.join();
  for (const Lines& r : results) EXPECT_EQ(r, Lines{R"(/id: "x" does not match "^[a-f0-9]{64}$")"});
}

Lines manifest_lines(const Manifest& manifest) {
  ValidationResult result = validate_manifest(manifest);
  return result.ok() ? Lines{} : result.error();
}

Manifest valid_manifest() {
  Manifest m = Manifest::create("moonharbor", EntityType("character"), "bramble", "Bramble");
  m.set_representation("reference_image", {kHash, "png", "s3://b/x.png", "production"});
  m.set_property("mood", yaml::Value::string("calm"));
  return m;
}

TEST(ValidateManifest, Table) {
  struct Case {
    const char* what;
    void (*edit)(Manifest&);
    Lines expected;
  };
  // Entity-type rules outside the schema are not applied here, since the schema asks only for at
  // least one character, so "a.b c" passes.
  const Case cases[] = {
      {"plain manifest", [](Manifest&) {}, {}},
      {"bare manifest without optional parts", [](Manifest& m) { m = Manifest::create("r", EntityType("t"), "e", ""); }, {}},
      {"full provenance and principals",
       [](Manifest& m) {
         m.principals = Principal{{"o"}, {}, {"p"}};
         m.provenance = Provenance{"gpt-4o", kHash, "42", {{"cfg", "7"}}, "tev://moonharbor/character/bramble/v1",
                                   Timestamp{-99999999999, 5}};
         m.metadata["any"] = yaml::Value::sequence({yaml::Value::null()});
       },
       {}},
      {"entity type the entity-type rules refuse", [](Manifest& m) { m.entity_type = EntityType("a.b c"); }, {}},
      {"empty entity type", [](Manifest& m) { m.entity_type = EntityType(""); },
       {R"(/entity_type: "" is shorter than 1 character)"}},
      {"tier outside the list", [](Manifest& m) { m.representations["reference_image"].tier = "final"; },
       {R"(/representations/reference_image/tier: "final" is not one of ["draft","production","distribution"])"}},
      {"qel scheme", [](Manifest& m) { m.id = "qel://moonharbor/character/bramble"; },
       {R"(/id: "qel://moonharbor/character/bramble" does not match "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$")"}},
      {"four segments", [](Manifest& m) { m.id = "tev://a/b/c/d"; },
       {R"(/id: "tev://a/b/c/d" does not match "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$")"}},
      {"trailing line feed", [](Manifest& m) { m.id = "tev://a/b/c\n"; },
       {R"(/id: "tev://a/b/c\n" does not match "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$")"}},
      {"labels escaped, lines in key order",
       [](Manifest& m) {
         // Inserted after reference_image yet reported after "a/b": lines follow key order, with
         // "/" escaped as ~1 and "~" as ~0.
         m.set_representation("t~x", {"blake3:" + std::string(64, 'B'), "png", {}, {}});
         m.set_representation("a/b", {"bad", "png", {}, {}});
       },
       {R"(/representations/a~1b/hash: "bad" does not match "^blake3:[a-f0-9]{64}$")",
        "/representations/t~0x/hash: \"blake3:" + std::string(64, 'B') + "\" does not match \"^blake3:[a-f0-9]{64}$\""}},
      {"provenance patterns",
       [](Manifest& m) { m.provenance = Provenance{{}, "blake3:x", {}, {}, "qel://a/b/c", {}}; },
       {R"(/provenance/prompt_hash: "blake3:x" does not match "^blake3:[a-f0-9]{64}$")",
        R"(/provenance/derived_from: "qel://a/b/c" does not match "^tev://")"}},
      {"property key with no JSON form",
       [](Manifest& m) {
         yaml::Mapping inner;
         inner.insert(yaml::Value::sequence({yaml::Value::string("k")}), yaml::Value::string("v"));
         m.set_property("odd", yaml::Value::mapping(std::move(inner)));
         // The invalid id shows that schema checks do not run once serialization has failed; the
         // single serialization line is all that is reported.
         m.id = "not checked after a serialization error";
       },
       {"manifest serialization error: key must be a string"}},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh manifest, so one case's representations or properties never reach
    // the next.
    Manifest manifest = valid_manifest();
    c.edit(manifest);
    EXPECT_EQ(manifest_lines(manifest), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tev
