/*
 * Pins the YAML text writer. It checks which strings get plain, single-quoted, double-quoted or
 * literal block style, how numbers, tags, empty collections and keys of each kind are laid out,
 * and that invalid UTF-8 is refused. A Manifest round trip through to_yaml and from_yaml checks
 * that reading back gives an equal value and that writing again gives the same bytes.
 */
#include "core/yaml_write.h"

#include <string>

#include <gtest/gtest.h>

#include "core/manifest.h"
#include "core/yaml_read.h"

namespace tev::yaml {
namespace {

// Writes value as the only entry under key k, so each case compares one line. A failed write is
// already a test failure here; the empty string returned only lets the comparison run on.
std::string written_entry(const Value& value) {
  Mapping m;
  m.insert(Value::string("k"), value);
  auto text = write(Value::mapping(std::move(m)));
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : std::string();
}

TEST(YamlWrite, StringQuotingTable) {
  struct Case {
    std::string text;
    std::string line;
  };
  // A string is quoted when, read plain, it would resolve to a non-string kind (true, 123, ~,
  // empty, -0, 007). It stays plain when resolve_plain would give a string anyway (yes, 1_000,
  // 0X1F, 1e400). Leading indicators, a space before #, edge spaces and --- force single quotes,
  // with inner quotes doubled, while a#b and it's stay plain. Control and special characters force
  // double quotes with escapes. Line breaks give a literal block: |- without a final newline and |
  // with one.
  const Case cases[] = {
      {"true", "k: 'true'\n"},
      {"123", "k: '123'\n"},
      {"0x1F", "k: '0x1F'\n"},
      {"1e3", "k: '1e3'\n"},
      {"~", "k: '~'\n"},
      {"null", "k: 'null'\n"},
      {"", "k: ''\n"},
      {".inf", "k: '.inf'\n"},
      {"-0", "k: '-0'\n"},
      {"18446744073709551616", "k: '18446744073709551616'\n"},
      {"-9223372036854775809", "k: '-9223372036854775809'\n"},
      {"007", "k: '007'\n"},
      {"-012", "k: '-012'\n"},
      {"yes", "k: yes\n"},
      {"on", "k: on\n"},
      {"1_000", "k: 1_000\n"},
      {"0X1F", "k: 0X1F\n"},
      {"inf", "k: inf\n"},
      {"1e400", "k: 1e400\n"},
      {"0x100000000000000000000000000000000", "k: 0x100000000000000000000000000000000\n"},
      {"plain text", "k: plain text\n"},
      {": x", "k: ': x'\n"},
      {"- x", "k: '- x'\n"},
      {"#x", "k: '#x'\n"},
      {"a #b", "k: 'a #b'\n"},
      {"a#b", "k: a#b\n"},
      {" lead", "k: ' lead'\n"},
      {"trail ", "k: 'trail '\n"},
      {"---", "k: '---'\n"},
      {"it's", "k: it's\n"},
      {"'q'", "k: '''q'''\n"},
      {"a\tb", "k: \"a\\tb\"\n"},
      {"\xC2\x85", "k: \"\\N\"\n"},
      {"\xEF\xBB\xBFx", "k: \"\\uFEFFx\"\n"},
      {"\x7F", "k: \"\\x7F\"\n"},
      {"caf\xC3\xA9", "k: caf\xC3\xA9\n"},
      {"\xF0\x9F\x98\x80", "k: \xF0\x9F\x98\x80\n"},
      {"\xF4\x8F\xBF\xBF", "k: \xF4\x8F\xBF\xBF\n"},
      {"\xF0\x9F\x98\x80\ttab", "k: \"\xF0\x9F\x98\x80\\ttab\"\n"},
      {"line\nbreak", "k: |-\n  line\n  break\n"},
      {"ends\n", "k: |\n  ends\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(written_entry(Value::string(c.text)), c.line) << c.text;
}

TEST(YamlWrite, NumbersBooleansAndNullArePlain) {
  EXPECT_EQ(written_entry(Value::unsigned_int(18446744073709551615u)), "k: 18446744073709551615\n");
  EXPECT_EQ(written_entry(Value::integer(-5)), "k: -5\n");
  // Floats follow format_float, so 1.0 keeps its .0 and stays apart from the integer 1.
  EXPECT_EQ(written_entry(Value::floating(1.0)), "k: 1.0\n");
  EXPECT_EQ(written_entry(Value::boolean(false)), "k: false\n");
  EXPECT_EQ(written_entry(Value::null()), "k: null\n");
}

TEST(YamlWrite, LongScalarsAreNeverFoldedAndLongKeysTakeTheExplicitForm) {
  std::string long_text(200, 'w');
  long_text[100] = ' ';
  EXPECT_EQ(written_entry(Value::string(long_text)), "k: " + long_text + "\n");
  Mapping m;
  m.insert(Value::string(long_text), Value::unsigned_int(1));
  // A 200-byte key is too long for a simple key, so it is written with ? and : on separate lines,
  // while the 128-byte key below still fits.
  EXPECT_EQ(*write(Value::mapping(m)), "? " + long_text + "\n: 1\n");
  Mapping short_key;
  short_key.insert(Value::string(std::string(128, 'k')), Value::unsigned_int(1));
  EXPECT_EQ(*write(Value::mapping(short_key)), std::string(128, 'k') + ": 1\n");
}

TEST(YamlWrite, CharactersAboveTheBmpKeepTheirStylesAsKeys) {
  // 32 emoji are 128 bytes: still a simple key; one more byte makes it explicit.
  std::string emoji;
  for (int i = 0; i < 32; ++i) emoji += "\xF0\x9F\x98\x80";
  Mapping m;
  m.insert(Value::string(emoji), Value::string("v"));
  m.insert(Value::string(emoji + "x"), Value::string("w"));
  EXPECT_EQ(*write(Value::mapping(m)), emoji + ": v\n? " + emoji + "x\n: w\n");
}

TEST(YamlWrite, StandInTextInTheInputIsKeptAsIs) {
  // Valid multi-byte sequences mixed with plain text pass through byte for byte, without quoting.
  std::string tricky = "\xCD\xB8\xCD\xB9 and \xF0\x9F\x98\x80\xCD\xB8\xCD\xB9";
  EXPECT_EQ(written_entry(Value::string(tricky)), "k: " + tricky + "\n");
}

TEST(YamlWrite, EmptyCollectionsAreFlowAndNestedOnesBlock) {
  Value v = Value::sequence({Value::sequence({}), Value::mapping({}),
                             Value::sequence({Value::unsigned_int(1), Value::unsigned_int(2)})});
  // Empty collections use [] and {}, while a non-empty sequence inside a sequence starts on the
  // dash line and indents its later items by two.
  EXPECT_EQ(*write(v), "- []\n- {}\n- - 1\n  - 2\n");
}

TEST(YamlWrite, InvalidUtf8IsRefused) {
  auto text = write(Value::string("bad \xFF byte"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "string is not valid UTF-8");

  // Broken sequences that start like a character outside the BMP, a surrogate, and code
  // points above U+10FFFF.
  for (std::string bad : {std::string("\xF0" "abc"), std::string("a\xF4\x90\x80\x80"), std::string("\xF0\x9F\x98" "x"),
                          std::string("\xED\xA0\x80"),
                          std::string("\xF5\x80\x80\x80"), std::string("ok \xF0\x9F\x98\x80 \xF0\x80\x80\x80")}) {
    auto refused = write(Value::string(bad));
    ASSERT_FALSE(refused.ok()) << *refused;
    EXPECT_EQ(refused.error().message, "string is not valid UTF-8");
  }

  // The property value is not valid UTF-8. to_yaml reports this behind a manifest validation
  // prefix, and content_hash fails as well.
  Manifest m = Manifest::create("r", EntityType("prop"), "p", "P");
  m.set_property("x", Value::string("\xC3"));
  auto yaml = m.to_yaml();
  ASSERT_FALSE(yaml.ok());
  EXPECT_EQ(yaml.error().message(), "manifest validation error: string is not valid UTF-8");
  EXPECT_FALSE(m.content_hash().ok());
}

// Strings of printable characters and line feeds survive write -> read -> write, as keys
// and as values, with the same bytes the second time.
TEST(YamlWrite, TrickyStringsRoundTrip) {
  // The set covers YAML indicator characters in first position, document markers, unusual line
  // breaks and spaces, strings that look like other scalars, and a 300-byte string that must take
  // the explicit key form.
  const std::string strings[] = {
      ": colon",  "- dash",   "#hash",          "a # b",       " lead",           "trail ",
      "---",      "...",      "\xC2\x85",       "x\xE2\x80\xA8y", "\xEF\xBB\xBF" "bom", "a\nb",
      "a\n",      "a\n\n",    "\n",             " a\nb",       "\t",              "\xF0\x9F\x98\x80",
      "? q",      "{a",       "[a",             "*a",          "&a",              "!a",
      "|",        ">",        "%x",             "'",           "\"",              "\\",
      "@x",       "`x",       "true",           "1.0",         "0o17",            "",
      "\xC2\xA0", "a\r\nb",   std::string(300, 'z'),
  };
  Manifest m = Manifest::create("r", EntityType("scene"), "s", "Scene");
  for (const std::string& s : strings) {
    m.set_property(s, Value::string(s));
    m.add_reference("ref " + s, Value::sequence({Value::string(s)}));
  }
  // The same strings also serve as keys of a tagged mapping nested in metadata.
  m.metadata["nested"] = Value::tagged("t", Value::mapping([&] {
                                          Mapping inner;
                                          for (const std::string& s : strings) inner.insert(Value::string(s), Value::null());
                                          return inner;
                                        }()));
  auto first = m.to_yaml();
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto back = Manifest::from_yaml(*first);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(*back->to_yaml(), *first);
}

TEST(YamlWrite, TagsAndKeysOfEveryKind) {
  Mapping m;
  m.insert(Value::unsigned_int(1), Value::tagged("one", Value::string("1")));
  m.insert(Value::floating(1.0), Value::tagged("list", Value::sequence({Value::null()})));
  m.insert(Value::boolean(true), Value::tagged("map", Value::mapping([] {
                                                  Mapping inner;
                                                  inner.insert(Value::string("a"), Value::integer(-1));
                                                  return inner;
                                                }())));
  m.insert(Value::mapping([] {
             Mapping key;
             key.insert(Value::string("x"), Value::unsigned_int(1));
             return key;
           }()),
           Value::null());
  // Scalar keys of each kind are written plain. A tagged scalar stays on the key line, a tagged
  // sequence starts on the next line at the key's own indent, and a tagged mapping indents by two.
  // A mapping key takes the ? form, with its value after the colon.
  EXPECT_EQ(*write(Value::mapping(m)),
            "1: !one '1'\n"
            "1.0: !list\n"
            "- null\n"
            "true: !map\n"
            "  a: -1\n"
            "? x: 1\n"
            ": null\n");
  auto back = read_value(*write(Value::mapping(m)));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, Value::mapping(m));
}

}  // namespace
}  // namespace tev::yaml
