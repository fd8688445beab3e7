// Cross-checks the validator's verdicts against an independent implementation, the
// `jsonschema` package of a Python 3.11 interpreter, over generated manifests and commits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/json_schema.h"
#include "core/schema.h"

namespace tev {
namespace {

using json::Value;

// Builds manifest- and commit-shaped values, each spoiled at its own rate so that the set
// holds valid documents, documents with one slip and thoroughly broken ones. Strings
// never end in a line feed, where Python's "$" (which also matches before a final line
// feed) knowingly differs.
class Generator {
 public:
  // Seeds a 64-bit Mersenne Twister, so a given seed always yields the same sequence of documents
  // and any disagreement can be reproduced by rerunning with that seed.
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // Draws a fresh spoil rate, then adds the required id, name and entity_type (each dropped only
  // when spoiled), an optional version, and optional sections that each appear at their own rate,
  // e.g. principals in about 40 of every 100 manifests.
  Value manifest() {
    start_document();
    Value m = Value::object();
    member(m, "id", text({"tev://moonharbor/character/bramble", "tev://a_b/c-d/E9"},
                         {"qel://moonharbor/character/bramble", "tev://a/b/c/d", "tev://a/b", "tev://a.b/c/d",
                          "tev://a/b c/d", "tev://a//c", " tev://a/b/c", "TEV://a/b/c", "tev://a/b/c\nd"}),
           true);
    member(m, "name", text({"Bramble", "", "名前"}, {}), true);
    member(m, "entity_type", text({"character", "a.b", "é", " "}, {""}), true);
    // Spoiled versions are negative, fractional or not numbers at all; unspoiled ones include 2.0,
    // which JSON Schema counts as an integer, and the largest uint64 to probe the top of the
    // range.
    member(m, "version", spoil() ? pick(std::vector<Value>{-1, -0.5, 1.5, "3", true, nullptr})
                                 : pick(std::vector<Value>{0, 1, 18446744073709551615ull, 2.0}),
           false);
    if (chance(40)) {
      Value p = object_or_spoiled();
      // Only a real object gets role arrays; a spoiled non-object is stored as is, so the schema
      // meets a wrong type at the member itself.
      if (p.is_object())
        for (const char* role : {"owners", "maintainers", "publishers"})
          if (chance(60)) p[role] = array_of([&] { return spoil() ? any_value() : Value("did:key:x"); });
      m["principals"] = std::move(p);
    }
    for (const char* open : {"properties", "references", "metadata"}) {
      if (!chance(60)) continue;
      Value o = object_or_spoiled();
      if (o.is_object())
        for (size_t i = below(3); i > 0; --i) o[pick(std::vector<std::string>{"mood", "a/b", "x"})] = any_value();
      m[open] = std::move(o);
    }
    if (chance(70)) {
      Value reps = object_or_spoiled();
      if (reps.is_object())
        for (size_t i = below(4); i > 0; --i)
          reps[pick(std::vector<std::string>{"reference_image", "a/b", "t~x", "mesh", "é"})] = representation();
      m["representations"] = std::move(reps);
    }
    if (chance(40)) m["provenance"] = provenance();
    // Unlisted top-level names, including "$schema", check that both validators treat extra
    // members alike.
    if (chance(20)) m[pick(std::vector<std::string>{"extra", "$schema", "id2"})] = any_value();
    return m;
  }

  // Builds commits the same way: required members drop out only when spoiled, optional ones come
  // and go at fixed rates.
  Value commit() {
    start_document();
    Value c = Value::object();
    std::string hex(64, 'a');
    // Good ids are 64 lower-case hex digits; bad ones are too short, upper case, 65 characters
    // long or empty.
    member(c, "id", text({hex, "0123456789" + std::string(54, 'f')}, {"abc", std::string(64, 'A'), hex + "0", ""}),
           true);
    // When present, parent is null four times in ten, which the schema's ["string","null"] type
    // allows; the pattern then has no string to constrain.
    if (chance(80)) c["parent"] = chance(40) ? Value(nullptr) : text({hex}, {std::string(64, 'G'), "root"});
    member(c, "timestamp", text({"2024-05-06T07:08:09Z", "not a date", ""}, {}), true);
    member(c, "author", text({"ana"}, {}), true);
    if (chance(30)) c["signature"] = text({"sig"}, {});
    member(c, "message", text({"init", ""}, {}), true);
    member(c, "manifest_hash", hash(), true);
    // A spoil draw here replaces the whole changes array with an arbitrary value; otherwise it
    // holds zero to three changes, each of which may be spoiled on its own.
    if (chance(85)) c["changes"] = array_of([&] { return change(); }, spoil());
    if (chance(20)) c["extra"] = any_value();
    return c;
  }

 private:
  // Every document gets its own rate of spoiling, from none to heavy.
  void start_document() { spoil_percent_ = pick(std::vector<int>{0, 0, 2, 5, 15, 40}); }
  // True at the current document's rate; rate 0 comes up in two of the six draws, so those
  // documents are never spoiled.
  bool spoil() { return chance(spoil_percent_); }

  // Draws 0 to 99, so chance(0) is never true, chance(100) always, and chance(40) is true for 40
  // of the 100 values.
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  // Uniform over 0 to n - 1; callers must pass n of at least 1.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // The result refers into options, so each caller copies it within the same full expression that
  // built the temporary vector.
  template <class T>
  const T& pick(const std::vector<T>& options) { return options[below(options.size())]; }

  // Required members go missing only when spoiled; optional ones come and go freely.
  void member(Value& object, const char* name, Value value, bool required) {
    // A required member is kept unless spoil fires; an optional one is kept half the time whatever
    // the spoil rate.
    if (required ? !spoil() : chance(50)) object[name] = std::move(value);
  }

  Value any_value(int depth = 0) {
    // Below depth 3 all eight cases can be drawn; beyond it only the six leaves and empty
    // containers can, so nesting stops after three levels.
    switch (below(depth > 2 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return chance(50);
      case 2: return pick(std::vector<Value>{0, -7, 18446744073709551615ull, 2.5, -0.0, 3.0, 1e300});
      case 3: return pick(std::vector<Value>{"", "x", "é/~", "tev://a/b/c", "blake3:00"});
      case 4: return Value::array();
      case 5: return Value::object();
      case 6: {
        Value a = Value::array();
        for (size_t i = below(4); i > 0; --i) a.push_back(any_value(depth + 1));
        return a;
      }
      default: {
        Value o = Value::object();
        for (size_t i = below(4); i > 0; --i)
          o[pick(std::vector<std::string>{"k", "a/b", "~", "é", ""})] = any_value(depth + 1);
        return o;
      }
    }
  }

  Value object_or_spoiled() { return spoil() ? any_value() : Value::object(); }

  template <class Item>
  Value array_of(Item item, bool spoiled = false) {
    // When spoiled, the array is replaced outright by any value, e.g. a string, so the error lands
    // on the member rather than on its items.
    if (spoiled) return any_value();
    Value a = Value::array();
    for (size_t i = below(4); i > 0; --i) a.push_back(item());
    return a;
  }

  // A string from `good`, or when spoiled one from `bad` or any JSON value.
  Value text(const std::vector<std::string>& good, const std::vector<std::string>& bad) {
    if (!spoil()) return pick(good);
    // With no bad list, or when the 70 percent draw fails, any JSON value is returned, and that
    // may by chance still be valid, e.g. a string for name.
    if (!bad.empty() && chance(70)) return pick(bad);
    return any_value();
  }

  Value hash() {
    // Good hashes are "blake3:" plus 64 lower-case hex digits; bad ones use upper case, 63 or 65
    // digits, a missing or extra prefix, or an inner line feed followed by text, which stays
    // invalid even under Python's "$".
    std::string digits(64, 'c');
    return text({"blake3:" + digits, "blake3:0123456789abcdef" + std::string(48, 'f')},
                {"blake3:" + std::string(64, 'C'), "blake3:" + std::string(63, 'c'), digits,
                 "blake3:" + digits + "0", "xblake3:" + digits, "blake3:" + digits + "\nx"});
  }

  Value representation() {
    if (spoil()) return any_value();
    Value r = Value::object();
    member(r, "hash", hash(), true);
    member(r, "format", text({"png", ""}, {}), true);
    if (chance(40)) r["uri"] = text({"s3://bucket/x.glb"}, {});
    if (chance(50)) r["tier"] = text({"draft", "production", "distribution"}, {"final", "Draft", ""});
    if (chance(10)) r["extra"] = any_value();
    return r;
  }

  Value provenance() {
    if (spoil()) return any_value();
    Value p = Value::object();
    if (chance(50)) p["model"] = text({"gpt-4o"}, {});
    if (chance(50)) p["prompt_hash"] = hash();
    if (chance(40)) p["seed"] = text({"42"}, {});
    if (chance(50)) {
      Value params = object_or_spoiled();
      if (params.is_object())
        for (size_t i = below(4); i > 0; --i)
          params[pick(std::vector<std::string>{"chaos", "a/b", "~0"})] = spoil() ? any_value() : Value("1");
      p["parameters"] = std::move(params);
    }
    if (chance(50))
      p["derived_from"] =
          text({"tev://moonharbor/character/bramble/v1", "tev://"}, {"qel://a/b/c", "http://x", " tev://a"});
    if (chance(50)) p["created_at"] = text({"2025-01-02T03:04:05Z", "yesterday"}, {});
    return p;
  }

  Value change() {
    if (spoil()) return any_value();
    Value c = Value::object();
    member(c, "path", text({"properties.mood", ""}, {}), true);
    member(c, "operation", text({"set", "delete", "append", "remove"}, {"Set", "replace", ""}), true);
    if (chance(40)) c["old_value"] = text({"a"}, {});
    if (chance(40)) c["new_value"] = text({"b"}, {});
    if (chance(10)) c["extra"] = any_value();
    return c;
  }

  std::mt19937_64 rng_;
  int spoil_percent_ = 0;
};

// Writes in binary mode so line feeds reach the script untranslated, and returns the path as text
// for the command line.
std::string write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Error paths of our validator for each instance, sorted, one entry per error.
std::vector<std::string> our_paths(const json::SchemaValidator& validator, const Value& instance) {
  std::vector<std::string> paths;
  for (const json::SchemaError& e : validator.validate(instance)) paths.push_back(e.instance_path);
  // Sorted so that the order in which errors are reported does not matter; duplicates are kept, so
  // both sides must report the same number of errors per path.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Writes the schema and one JSON line per instance to a per-process temporary directory, runs the
// Python script over them, then reads one verdict line per instance and compares it with our error
// paths.
void cross_check(const char* name, const Value& schema, const std::vector<Value>& instances) {
  // Empty when the build found no suitable interpreter, which fails the test at once.
  const std::string python = TEV_JSONSCHEMA_PYTHON;
  ASSERT_FALSE(python.empty()) << "no Python interpreter with the jsonschema package was found when the build was "
                                  "configured (scripts/setup.sh installs one)";
  auto validator = json::SchemaValidator::compile(schema);
  ASSERT_TRUE(validator.ok());

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tev_crosscheck_" + std::string(name) + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string lines;
  for (const Value& instance : instances) lines += json::write(instance) + "\n";
  // Each argument is wrapped in single quotes so that spaces in a path reach the script as one
  // argument.
  auto quoted = [](const std::string& path) { return "'" + path + "'"; };
  std::string command = quoted(python) + " " + quoted(TEV_TEST_TOOLS_DIR "/jsonschema_verdicts.py") + " " +
                        quoted(write_file(dir / "schema.json", json::write(schema))) + " " +
                        quoted(write_file(dir / "instances.jsonl", lines)) + " " +
                        quoted((dir / "verdicts.jsonl").string());
  // A non-zero exit status fails the test and prints the full command for rerunning by hand.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream verdicts(dir / "verdicts.jsonl");
  std::string line;
  size_t index = 0, invalid = 0, disagreements = 0;
  while (std::getline(verdicts, line)) {
    // A verdict line beyond the last instance fails at once.
    ASSERT_LT(index, instances.size());
    // Each line is a JSON array of error paths and is compared as is with our sorted list.
    std::vector<std::string> theirs = Value::parse(line).get<std::vector<std::string>>();
    std::vector<std::string> ours = our_paths(*validator, instances[index]);
    invalid += ours.empty() ? 0 : 1;
    // Every disagreement is counted, but only the first five are printed, to keep the output
    // readable.
    if (ours != theirs && ++disagreements <= 5)
      ADD_FAILURE() << name << " instance " << index << ": " << json::write(instances[index])
                    << "\n ours:   " << json::write(Value(ours)) << "\n theirs: " << line;
    ++index;
  }
  EXPECT_EQ(index, instances.size());
  EXPECT_EQ(disagreements, 0u);
  // The generated set must exercise both verdicts in earnest.
  EXPECT_GT(invalid, instances.size() / 5) << name;
  EXPECT_LT(invalid, instances.size() * 4 / 5) << name;
  // A failed ASSERT returns earlier, so the directory is left behind only when a run aborts.
  std::filesystem::remove_all(dir);
}

TEST(SchemaCrossCheck, ManifestsAgreeWithJsonschema) {
  // Fixed seeds keep the generated set, and thus any failure, the same on every run.
  Generator gen(20250101);
  std::vector<Value> instances;
  for (int i = 0; i < 3000; ++i) instances.push_back(gen.manifest());
  cross_check("manifest", manifest_schema(), instances);
}

TEST(SchemaCrossCheck, CommitsAgreeWithJsonschema) {
  Generator gen(424242);
  std::vector<Value> instances;
  for (int i = 0; i < 3000; ++i) instances.push_back(gen.commit());
  cross_check("commit", commit_schema(), instances);
}

}  // namespace
}  // namespace tev
