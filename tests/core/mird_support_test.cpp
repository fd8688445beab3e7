/*
 * Tests small helpers used around the CLI: TOML string and key quoting, the remotes table file
 * under a workspace, path-name splitting, the choice of a server repository name, and UTF-8 error
 * descriptions. Each TOML literal is parsed back, so quoting and parsing are checked together.
 */
#include <gtest/gtest.h>

#include "core/mird_repo_name.h"
#include "core/path_parts.h"
#include "core/remotes_file.h"
#include "core/toml_text.h"
#include "core/utf8_error.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(TomlText, StringLiteralForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"C:\\dir", "'C:\\dir'"},
      {"it's \"x\"", "\"it's \\\"x\\\"\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"bell\x07", "\"bell\\u0007\""},
      {"", "\"\""},
  };
  for (const auto& [value, expected] : cases) {
    const std::string literal = toml_text::string_literal(value);
    EXPECT_EQ(literal, expected) << value;
    auto back = toml_text::parse("k = " + literal);
    ASSERT_TRUE(back.has_value()) << literal;
    EXPECT_EQ(back->get_as<std::string>("k")->get(), value);
  }
  // Bare keys stay unquoted, while an empty key or one containing a dot is quoted.
  EXPECT_EQ(toml_text::key("origin-2_x"), "origin-2_x");
  EXPECT_EQ(toml_text::key(""), "\"\"");
  EXPECT_EQ(toml_text::key("a.b"), "\"a.b\"");
}

TEST(RemotesFile, ReadWriteAndUnusableContent) {
  TempDir root;
  // With no remotes file, reading gives an empty table and creates nothing, not even the .mird
  // directory.
  EXPECT_TRUE(remotes_file::read(root.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(root / ".mird"));

  ASSERT_TRUE(remotes_file::write(root.path(), {{"b", "u1"}, {"a", "say \"x\""}, {"C", ""}, {"", "e"}}).ok());
  // Entries are written in byte order, so the empty key comes first and C comes before a. Each key
  // and value goes through the quoting tested above.
  EXPECT_EQ(read_text(remotes_file::path_for(root.path())),
            "\"\" = \"e\"\nC = \"\"\na = 'say \"x\"'\nb = \"u1\"\n");
  EXPECT_EQ(remotes_file::read(root.path()),
            (remotes_file::Table{{"", "e"}, {"C", ""}, {"a", "say \"x\""}, {"b", "u1"}}));

  // Content that is not a flat table of string values reads as empty rather than failing. This
  // covers a number value, a dotted key, a subtable, a syntax error and invalid UTF-8.
  for (const char* unusable : {"origin = 1\n", "a.b = \"x\"\n", "[t]\nk = \"v\"\n", "= broken", "x = \"\xFF\"\n"}) {
    write_text(remotes_file::path_for(root.path()), unusable);
    EXPECT_TRUE(remotes_file::read(root.path()).empty()) << unusable;
  }
  write_text(remotes_file::path_for(root.path()), "");
  EXPECT_TRUE(remotes_file::read(root.path()).empty());
  // Writing an empty table leaves an empty file.
  ASSERT_TRUE(remotes_file::write(root.path(), {}).ok());
  EXPECT_EQ(read_text(remotes_file::path_for(root.path())), "");
}

TEST(PathParts, NamesAndContainingDirectories) {
  // Trailing slashes and . segments are ignored. A path ending in .., a path that is only . or the
  // root, or a name that is not UTF-8 has no last name.
  EXPECT_EQ(path_parts::last_name("/w/proj"), "proj");
  EXPECT_EQ(path_parts::last_name("proj/"), "proj");
  EXPECT_EQ(path_parts::last_name("proj/./"), "proj");
  EXPECT_EQ(path_parts::last_name("."), std::nullopt);
  EXPECT_EQ(path_parts::last_name("/"), std::nullopt);
  EXPECT_EQ(path_parts::last_name("a/.."), std::nullopt);
  EXPECT_EQ(path_parts::last_name("bad\xFF"), std::nullopt);

  // Trailing slashes and . are dropped first. A one-part relative path gives the empty path and
  // the root contains itself. Paths made only of . or .. resolve against the current directory.
  EXPECT_EQ(path_parts::containing_dir("/w/proj"), "/w");
  EXPECT_EQ(path_parts::containing_dir("/w/proj/"), "/w");
  EXPECT_EQ(path_parts::containing_dir("proj"), "");
  EXPECT_EQ(path_parts::containing_dir("a/b/."), "a");
  EXPECT_EQ(path_parts::containing_dir("/"), "/");
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(path_parts::containing_dir("."), cwd.parent_path());
  EXPECT_EQ(path_parts::containing_dir("./"), cwd.parent_path());
  EXPECT_EQ(path_parts::containing_dir(".."), cwd.parent_path().parent_path());
}

TEST(ServerRepositoryName, Table) {
  TempDir base;
  struct Case {
    const char* dir;
    const char* manifest;  // nullptr: no repository.yaml
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "id: tev://moonharbor/world/moonharbor\nname: x\n", "moonharbor"},
      {"quoted", "id: \"tev://moon_2-x\"\n", "moon_2-x"},
      {"_.my-repo", nullptr, "my-repo"},
      {"dotted", "id: tev://moon.harbor/world/x\n", "dotted"},
      {"emptyseg", "id: tev:///world/x\n", "emptyseg"},
      {"scheme", "id: qel://moon/world/x\n", "scheme"},
      {"nested", "meta:\n  id: tev://inner/world/x\n", "nested"},
      {"twice", "id: tev://a/w/x\nid: tev://b/w/x\n", "twice"},
      {"twodocs", "id: tev://a/w/x\n---\nid: tev://b/w/x\n", "twodocs"},
      {"broken", "id: [tev://a\n", "broken"},
      {"notstring", "id: !!int tev://a\n", "notstring"},
      {"._", nullptr, "tev-repo"},
      {"has space", nullptr, "tev-repo"},
      {"caf\xC3\xA9", nullptr, "tev-repo"},
  };
  for (const auto& c : cases) {
    const auto root = base / c.dir;
    std::filesystem::create_directories(root);
    if (c.manifest) write_text(root / "repository.yaml", c.manifest);
    EXPECT_EQ(server_repository_name(root), c.expected) << c.dir;
  }
  EXPECT_EQ(server_repository_name("/"), "tev-repo");
  // id keys inside flow collections or sequence items are not top-level, and empty input gives
  // nothing. A complex key before the id does not stop the search.
  EXPECT_EQ(yaml_top_level_id("id: tev://x\nother: [1, {id: 2}]\n"), "tev://x");
  EXPECT_EQ(yaml_top_level_id("- id: tev://x\n"), std::nullopt);
  EXPECT_EQ(yaml_top_level_id(std::string_view()), std::nullopt);
  EXPECT_EQ(yaml_top_level_id("? [k]\n: v\nid: tev://y\n"), "tev://y");
}

TEST(Utf8Error, Descriptions) {
  // A description gives the length of the bad sequence and its start index. A sequence broken by a
  // non-continuation byte counts the bytes before it, while one cut off by the end of input is
  // reported as incomplete instead.
  EXPECT_EQ(utf8_error_description("plain \xC3\xA9"), std::nullopt);
  EXPECT_EQ(utf8_error_description("\xFF" "abc"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error_description("ab\xE2\x82" "A"), "invalid utf-8 sequence of 2 bytes from index 2");
  EXPECT_EQ(utf8_error_description("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error_description("\xF0\x9F\x98" "x"), "invalid utf-8 sequence of 3 bytes from index 0");
  EXPECT_EQ(utf8_error_description("ok\xF0\x9F\x98"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8_error_description("\xC0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
}

}  // namespace
}  // namespace tev
