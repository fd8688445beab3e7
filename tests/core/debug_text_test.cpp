#include "core/debug_text.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

TEST(DebugQuoteTest, EscapesLikeACharacterLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain é", "\"plain é\""},
      {std::string("a\tb\n\"\\\0", 7), "\"a\\tb\\n\\\"\\\\\\0\""},
      {"\x1b[0m", "\"\\u{1b}[0m\""},
      {"zero\u200bwidth", "\"zero\\u{200b}width\""},
      {"/tmp/\xff\xfe/x", "\"/tmp/\\xff\\xfe/x\""},
      {"cut \xe2\x82", "\"cut \\xe2\\x82\""},
  };
  for (const auto& [input, shown] : cases) EXPECT_EQ(debug_quote(input), shown);
}

}  // namespace
}  // namespace tev
