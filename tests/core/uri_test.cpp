#include "core/uri.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

struct ParseCase {
  std::string input;
  std::string repository, entity_type, entity_id;
  std::optional<std::string> fragment;
};

TEST(TevUriTest, ParsesTable) {
  const ParseCase cases[] = {
      {"tev://studio/character/hero#face", "studio", "character", "hero", "face"},
      {"  qel://studio/prop/set/lamp  ", "studio", "prop", "set/lamp", std::nullopt},
      {"studio/character/hero", "studio", "character", "hero", std::nullopt},
      {"tev://studio//character///hero/", "studio", "character", "hero", std::nullopt},
      {"tev://studio/character/hero#", "studio", "character", "hero", std::nullopt},
      {"tev://studio/character/hero#   ", "studio", "character", "hero", std::nullopt},
      {"tev://studio/character/hero#a#b", "studio", "character", "hero", "a#b"},
      {"tev://studio/a.b/hero", "studio", "a.b", "hero", std::nullopt},
      {"tev://s/t/hero #x", "s", "t", "hero ", "x"},
      {"\u2003\u00a0tev://s/t/i\u2028\n", "s", "t", "i", std::nullopt},
      {"tev://s/t/i#\u3000frag\u0085", "s", "t", "i", "frag"},
  };
  for (const auto& c : cases) {
    auto uri = TevUri::from_str(c.input);
    ASSERT_TRUE(uri.ok()) << c.input << ": " << uri.error();
    EXPECT_EQ(uri->repository, c.repository) << c.input;
    EXPECT_EQ(uri->entity_type.name(), c.entity_type) << c.input;
    EXPECT_EQ(uri->entity_id, c.entity_id) << c.input;
    EXPECT_EQ(uri->fragment, c.fragment) << c.input;
  }
}

TEST(TevUriTest, RefusesTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"other://studio/character/hero", "invalid TEV URI 'other://studio/character/hero': unsupported URI scheme; expected tev://"},
      {"TEV://studio/character/hero", "invalid TEV URI 'TEV://studio/character/hero': unsupported URI scheme; expected tev://"},
      {"studio/character/hero#see://x", "invalid TEV URI 'studio/character/hero#see://x': unsupported URI scheme; expected tev://"},
      {" tev://studio/character \n",
       "invalid TEV URI 'tev://studio/character': expected at least 3 path segments (repository/entity_type/entity_id), got 2"},
      {"tev://", "invalid TEV URI 'tev://': expected at least 3 path segments (repository/entity_type/entity_id), got 0"},
      {"", "invalid TEV URI '': expected at least 3 path segments (repository/entity_type/entity_id), got 0"},
  };
  for (const auto& [input, message] : cases) {
    auto uri = TevUri::from_str(input);
    ASSERT_FALSE(uri.ok()) << input;
    EXPECT_EQ(uri.error().message(), message);
  }
}

TEST(TevUriTest, DisplaysCanonicalForms) {
  auto uri = TevUri::from_str("qel://studio/prop/set/lamp#on");
  ASSERT_TRUE(uri.ok());
  EXPECT_EQ(uri->to_string(), "tev://studio/prop/set/lamp#on");
  EXPECT_EQ(uri->identity(), "tev://studio/prop/set/lamp");
  EXPECT_EQ(uri->manifest_path(), "prop/set/lamp.yaml");
  EXPECT_EQ(uri->to_json(), R"({"repository":"studio","entity_type":"prop","entity_id":"set/lamp","fragment":"on"})");
  TevUri plain = TevUri::make("r\"", EntityType("t"), "i\x01");
  EXPECT_EQ(plain.to_json(), R"({"repository":"r\"","entity_type":"t","entity_id":"i\u0001","fragment":null})");
}

TEST(TevUriTest, WorldTypeMapsToTheRootManifest) {
  EXPECT_EQ(TevUri::from_str("tev://studio/world/anything")->manifest_path(), "repository.yaml");
  EXPECT_EQ(TevUri::from_str("tev://studio/World/x")->manifest_path(), "World/x.yaml");
}

TEST(TevUriTest, CheckedPathRefusesTraversal) {
  const char* refused[] = {"tev://../t/i", "tev://r/../i", "tev://r/t/..", "tev://r/t/a/../../../x", "tev://r/t/./i",
                           "tev://./world/x"};
  for (const char* text : refused) {
    auto uri = TevUri::from_str(text);
    ASSERT_TRUE(uri.ok()) << text;
    auto path = uri->checked_manifest_path();
    ASSERT_FALSE(path.ok()) << text;
    EXPECT_EQ(path.error().kind(), TevErrorKind::InvalidUri);
  }
  EXPECT_FALSE(TevUri::make("r", EntityType("t"), "/etc/passwd").checked_manifest_path().ok());
  EXPECT_FALSE(TevUri::make("r", EntityType("t"), std::string("a\0b", 3)).checked_manifest_path().ok());
  EXPECT_FALSE(TevUri::make("r", EntityType("/abs"), "i").checked_manifest_path().ok());
  EXPECT_EQ(*TevUri::from_str("tev://r/t/a/b")->checked_manifest_path(), "t/a/b.yaml");
  EXPECT_EQ(*TevUri::from_str("tev://r/world/x")->checked_manifest_path(), "repository.yaml");
}

TEST(TevUriTest, SchemeTest) {
  EXPECT_TRUE(has_supported_scheme("  tev://x"));
  EXPECT_TRUE(has_supported_scheme("qel://"));
  EXPECT_FALSE(has_supported_scheme("tev:/"));
  EXPECT_FALSE(has_supported_scheme("r/t/i"));
}

}  // namespace
}  // namespace tev
