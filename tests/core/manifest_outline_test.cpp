// Validation reads a manifest's free-form members only to check them; for any text, raw
// bytes included, it must fail where the full read fails with the same error, and
// otherwise give the verdict that validating the fully read manifest gives.
#include "core/manifest_outline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/schema.h"

namespace tev {
namespace {

// Turns a verdict into one comparable string: "valid" when it passed, otherwise every error line
// followed by a newline, so two verdicts compare equal only when they hold the same errors in the
// same order.
std::string verdict_text(const ValidationResult& verdict) {
  if (verdict.ok()) return "valid";
  std::string text;
  for (const std::string& line : verdict.error()) text += line + "\n";
  return text;
}

// Reads the whole manifest first. A read failure is prefixed with "read: " so that it cannot be
// mistaken for a validation error with the same text.
std::string full_verdict(std::string_view text) {
  auto manifest = Manifest::from_json(text);
  if (!manifest.ok()) return "read: " + manifest.error().text();
  return verdict_text(validate_manifest(*manifest));
}

// Has the same shape as full_verdict but reads only the outline. Any difference between the two
// returned strings is therefore a disagreement in either the read error or the validation verdict.
std::string outline_verdict(std::string_view text) {
  ManifestOutline outline;
  auto read = read_manifest_outline(text, outline);
  if (!read.ok()) return "read: " + read.error().text();
  return verdict_text(validate_manifest(outline));
}

// Builds an object with `count` members "k0":0 through "k<count-1>":count-1, then `last`. For
// example, count 2 and last "\"k1\":0" give {"k0":0,"k1":1,"k1":0}, which puts a duplicate key
// after a chosen number of members.
std::string keyed_members(int count, std::string_view last) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return text + std::string(last) + "}";
}

// A manifest whose properties member is `properties`, valid otherwise.
std::string with_properties(std::string_view properties) {
  // The properties text is spliced in unescaped, so malformed JSON reaches both readers exactly as
  // written.
  return R"({"id":"tev://moonharbor/character/bramble","name":"Bramble","entity_type":"character","version":7,)"
         R"("properties":)" + std::string(properties) +
         R"(,"references":{"appears_in":["tev://moonharbor/scene/storm"]},"metadata":{"source":"x"}})";
}

// The outline keeps each free-form member as its source text, trimmed of the whitespace around it
// but not inside it. It gives an absent member as an empty string and leaves the parsed properties
// empty.
TEST(ManifestOutline, FreeFormTextsAreTheMembersAsWritten) {
  const std::string text = R"({"id":"tev://a/character/b","name":"B","entity_type":"character","version":1,)"
                           R"("properties": { "a" : [1, {"b":null}] } ,"metadata":{}})";
  ManifestOutline outline;
  auto read = read_manifest_outline(text, outline);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(outline.free_form.properties, R"({ "a" : [1, {"b":null}] })");
  EXPECT_EQ(outline.free_form.references, "");
  EXPECT_EQ(outline.free_form.metadata, "{}");
  EXPECT_TRUE(outline.manifest.properties.empty());
}

// Each value is tested in four places: as an object member, inside an array after another member,
// as a duplicate of an existing key, and as the whole properties member.
TEST(ManifestOutline, AgreesWithTheFullReadOnFreeFormValues) {
  const std::vector<std::string> values = {
      "1", "-0", "01", "1.", "1e", "1e999", "-1e999", "1e-999", std::string(400, '9'), std::string(400, '9') + ".5",
      "1" + std::string(308, '0') + ".5", "18446744073709551616", "-9223372036854775809", "tru", "nul",
      R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud83d\ude00")",
      "\"\x01\"", "\"\xff\"", "\"\xc3\"", "\"\xe2\x82\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xc0\xaf\"",
      "\"open", "[1,]", "[1 2]", R"({"a":1,})", R"({"a" 1})", R"({1:2})", R"({"a":1,"a":2})",
      R"({"a":1,"\u0061":2})", R"([{"x":{"y":1,"y":1}}])", keyed_members(15, R"("k3":0)"),
      keyed_members(16, R"("k15":0)"), keyed_members(40, R"("k7":0)"), keyed_members(40, R"("k\u0037":0)"),
      "{\"\xff\":1}", std::string(125, '[') + std::string(125, ']'), std::string(126, '[') + std::string(126, ']'),
      std::string(127, '['), "{}", "[]", "\"\\u0000\"",
      // Around the limits of the quick scan, which leaves anything past them to the full check.
      "1e99", "1e-99", "1e100", "-2.5E+07", std::string(200, '9') + "e99", std::string(201, '9') + ".5",
      keyed_members(16, R"("z":0)"), keyed_members(17, R"("z":0)"), R"({"a":1,"b":{"a":2}})",
      std::string(31, '[') + std::string(31, ']'), std::string(32, '[') + std::string(32, ']'),
      R"("\/\b\f\n\r\t\u00e9\"")", R"({"\n":1})", "\"\\\"", "\"\\", "\"\\u00\"", "\"caf\xc3\xa9\"", "\"\x7f\"",
  };
  for (const std::string& value : values) {
    for (const std::string& properties :
         {"{\"v\":" + value + "}", "{\"a\":0,\"v\":[" + value + "]}", "{\"v\":1,\"v\":" + value + "}", value}) {
      const std::string text = with_properties(properties);
      // EXPECT rather than ASSERT, so one run reports every disagreeing value, each printed with
      // its full text.
      EXPECT_EQ(outline_verdict(text), full_verdict(text)) << text;
    }
  }
}

TEST(ManifestOutline, AgreesWithTheFullReadOnMutatedText) {
  const std::string base = with_properties(R"({"a":[1,2.5e3,{"b":"c\u00e9"}],"d":{"e":null,"f":true}})");
  const std::string alphabet = "{}[]\":,\\0123456789-+.eEtrufalsn \t/\x01\x7f\x80\xbf\xc3\xe2\xf0\xff";
  std::mt19937_64 rng(24);
  // The seed is fixed at 24, so the 3000 rounds are the same on every run and a failure can be
  // reproduced. Round r applies 1 + r % 3 edits, so one, two and three edits alternate.
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    for (int edit = 0; edit < 1 + round % 3; ++edit) {
      // `at` may equal the size so that an insertion can land at the end. Replace and erase skip
      // that position because there is no character there.
      const size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: if (at < text.size()) text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: if (at < text.size()) text.erase(at, 1);
      }
    }
    // ASSERT stops at the first disagreement, which keeps the output to one failing text.
    ASSERT_EQ(outline_verdict(text), full_verdict(text)) << text;
  }
}

TEST(ManifestOutline, AgreesWithTheFullReadOnEveryPrefix) {
  const std::string text = with_properties(R"({"a":[1,-2.5e-3,{"b":"\ud83d\ude00"}],"c":{}})");
  // Sizes run from zero to the full length, so the empty text and cuts inside strings, escapes and
  // the surrogate pair are all compared.
  for (size_t size = 0; size <= text.size(); ++size)
    ASSERT_EQ(outline_verdict(text.substr(0, size)), full_verdict(text.substr(0, size))) << size;
}

}  // namespace
}  // namespace tev
