// A plain pattern must answer as RE2's unanchored search does, for every text; patterns of
// any other form are left to RE2.
#include "core/plain_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

namespace tev {
namespace {

std::vector<std::string> texts(std::string_view alphabet, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> out = {"", "a", "-", "tev://", "tev://a/b/c", "tev://a/b/c/", "tev://a_b/C-9/x",
                                  "tev://a/b/c\n", "tev://a/\xc3\xa9/c", "blake3:" + std::string(64, 'a'),
                                  "blake3:" + std::string(63, 'a'), "blake3:" + std::string(65, 'f'),
                                  std::string(64, '0'), std::string(64, '0') + "\n", "BLAKE3:" + std::string(64, 'a')};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (size_t n = rng() % 12; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    out.push_back(text);
  }
  return out;
}

TEST(PlainPattern, AnswersAsRe2ForEveryText) {
  const std::vector<std::string> patterns = {
      "^[a-f0-9]{64}$", "^blake3:[a-f0-9]{64}$", "^tev://", "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$",
      "^", "^$", "^a", "^a$", "^a+$", "^a+", "^[ab]{2}c+$", "^a+b+$", "^[-a]+:$", "^[_-a]{2}", "^[.*]+x",
      "^a{3}$", "^ x$", "^[a-c]+/[a-c]{1}$",
  };
  for (const std::string& pattern : patterns) {
    auto plain = PlainPattern::compile(pattern);
    ASSERT_TRUE(plain) << pattern;
    RE2 regex(pattern);
    ASSERT_TRUE(regex.ok()) << pattern;
    for (const std::string& text : texts("abcfx09_-/:.*tev\xc3\n", pattern.size()))
      ASSERT_EQ(plain->matches(text), RE2::PartialMatch(text, regex)) << pattern << " on " << text;
  }
}

TEST(PlainPattern, OtherFormsAreLeftToRe2) {
  for (std::string_view pattern :
       {"", "a", "tev://", "^a|b", "^a*", "^a?", "^.", "^(a)", "^a\\d", "^[^a]", "^[a\\]]", "^[]a]", "^[z-a]", "^a{0}",
        "^a{01}", "^a{1,2}", "^a{x}", "^a{1001}", "^a++", "^a{2}+", "^a$b", "^[a-z]+[x]", "^a+a", "^[[:alpha:]]",
        "^\xc3\xa9", "^a$$", "^[a-"})
    EXPECT_FALSE(PlainPattern::compile(pattern)) << pattern;
}

}  // namespace
}  // namespace tev
