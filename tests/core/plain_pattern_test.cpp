// A plain pattern must answer as RE2's unanchored search does, for every text; patterns of
// any other form are left to RE2.
#include "core/plain_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tev {
namespace {

// Builds the texts for one pattern: fifteen fixed edge texts, then 3000 random strings drawn from
// the alphabet. The fixed texts include the empty text, URL-like texts with a trailing slash,
// newline or non-ASCII pair, hex runs of 63, 64 and 65 characters, and an upper-case prefix. The
// seed fixes the random part, so a failure repeats on the next run.
std::vector<std::string> texts(std::string_view alphabet, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> out = {"", "a", "-", "tev://", "tev://a/b/c", "tev://a/b/c/", "tev://a_b/C-9/x",
                                  "tev://a/b/c\n", "tev://a/\xc3\xa9/c", "blake3:" + std::string(64, 'a'),
                                  "blake3:" + std::string(63, 'a'), "blake3:" + std::string(65, 'f'),
                                  std::string(64, '0'), std::string(64, '0') + "\n", "BLAKE3:" + std::string(64, 'a')};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // n starts at rng() % 12, so lengths run from 0 to 11, and a zero draw adds one more empty
    // text.
    for (size_t n = rng() % 12; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    out.push_back(text);
  }
  return out;
}

// Each listed pattern must be accepted both by PlainPattern and by RE2, and then both must give
// the same answer on every text. The list mixes bare anchors, "+", "{n}", "$" and classes that
// hold "-" first, last or as a range end: "[--/]" is the range from '-' to '/', and "[---]" is '-'
// alone.
TEST(PlainPattern, AnswersAsRe2ForEveryText) {
  const std::vector<std::string> patterns = {
      "^[a-f0-9]{64}$", "^blake3:[a-f0-9]{64}$", "^tev://", "^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$",
      "^", "^$", "^a", "^a$", "^a+$", "^a+", "^[ab]{2}c+$", "^a+b+$", "^[-a]+:$", "^[_-a]{2}", "^[.*]+x",
      "^a{3}$", "^ x$", "^[a-c]+/[a-c]{1}$", "^[--/]", "^[a-c--/]$", "^[--90]+", "^[-a][--z/]", "^[+--]", "^[---]",
      "^[a-]", "^[*--]{2}$",
  };
  for (const std::string& pattern : patterns) {
    auto plain = PlainPattern::compile(pattern);
    ASSERT_TRUE(plain) << pattern;
    RE2 regex(pattern);
    ASSERT_TRUE(regex.ok()) << pattern;
    // The pattern's length seeds the texts, so patterns of equal length share them. A lone "\xc3"
    // and "\n" in the alphabet bring invalid UTF-8 and line ends to both matchers.
    for (const std::string& text : texts("abcfx09_-/:.*tev\xc3\n", pattern.size()))
      ASSERT_EQ(plain->matches(text), RE2::PartialMatch(text, regex)) << pattern << " on " << text;
  }
}

// Every form here must be refused. These include patterns without a leading "^", alternation, "*",
// "?", ".", groups, escapes, negated or POSIX classes, reversed or unclosed ranges, and counts of
// zero or with a leading zero. Also refused are counts given as a range or above 1000, stacked
// repetitions, "$" before the end and non-ASCII text. "^a{600}b{401}" is refused, while the next
// test accepts "^a{600}b{400}".
TEST(PlainPattern, OtherFormsAreLeftToRe2) {
  for (std::string_view pattern :
       {"", "a", "tev://", "^a|b", "^a*", "^a?", "^.", "^(a)", "^a\\d", "^[^a]", "^[a\\]]", "^[]a]", "^[z-a]", "^a{0}",
        "^a{01}", "^a{1,2}", "^a{x}", "^a{1001}", "^a++", "^a{2}+", "^a$b", "^[a-z]+[x]", "^a+a", "^[[:alpha:]]",
        "^\xc3\xa9", "^a$$", "^[a-", "^[--*]", "^[a--]", "^[a\\-z]", "^[a-\\z]", "^[a^]", "^[]-a]", "^a{600}b{401}"})
    EXPECT_FALSE(PlainPattern::compile(pattern)) << pattern;
}

// Twelve classes, each repeated 1000 times, make a pattern that RE2 refuses to build. compile must
// refuse it as well, so RE2 is the one that reports the failure.
TEST(PlainPattern, PatternsTooLargeForRe2AreLeftToIt) {
  std::string pattern = "^";
  for (int k = 0; k < 12; ++k) pattern += "[!#%')+-/13579;=?ACEGIKMOQSUWY_acegikmoqsuwy{}]{1000}";
  RE2::Options options;
  // Keeps RE2 from logging the compile failure this test expects.
  options.set_log_errors(false);
  ASSERT_FALSE(RE2(pattern, options).ok());
  EXPECT_FALSE(PlainPattern::compile(pattern));
  EXPECT_TRUE(PlainPattern::compile("^a{600}b{400}"));
}

// Patterns made of the pieces where a one-pass reading and RE2's could part: classes with "-",
// "]", "^", "\\" and "[" in every place and ranges both ways round, "+", "{n}" and "$"; each
// with texts drawn mostly from what its items might take, so that many of them match.
class Generator {
 public:
  struct Case {
    std::string pattern;
    std::vector<std::string> texts;
  };

  explicit Generator(uint64_t seed) : rng_(seed) {}

  Case next() {
    Case out;
    items_.clear();
    // pick(16) keeps the "^" in 15 of 16 patterns. The rest are unanchored or start with "a^",
    // forms the earlier test shows compile refuses.
    out.pattern = pick(16) ? "^" : pick(2) ? "" : "a^";
    // Adds zero to four items.
    for (size_t n = rng_() % 5; n > 0; --n) add_item(out.pattern);
    if (pick(2)) out.pattern += '$';
    for (int k = 0; k < kTextsPerPattern; ++k) out.texts.push_back(text());
    return out;
  }

  static constexpr int kTextsPerPattern = 48;

 private:
  // "-" and "]" appear twice to weight them. Together with "^", "\\" and "[", they land in every
  // position of a class, at either end of a range and outside classes.
  static constexpr std::string_view kClassChars = "--]]acz/.09+*^\\[";
  static constexpr std::string_view kLiterals = "ab-./0]^\\$+";
  static constexpr std::string_view kNoise = "a-./09]^\\\n\xc3\xa9 z";

  struct Item {
    std::string pool;  // the characters from the lowest to the highest written in the item
    // How many times the item must occur: 1, or n from a "{n}" that the pattern may accept.
    size_t count;
    // Set when "+" follows, so the text may add up to two extra copies.
    bool repeated;
  };

  // True unless the draw is a multiple of odds, so pick(2) is a coin and pick(16) holds 15 times
  // in 16.
  bool pick(uint64_t odds) { return rng_() % odds != 0; }
  char any(std::string_view chars) { return chars[rng_() % chars.size()]; }

  // Writes one item and records its pool and count. In 2 cases of 3 it is a class of 0 to 3
  // entries, otherwise a single literal; a quantifier may follow either.
  void add_item(std::string& pattern) {
    std::string written;
    if (pick(3)) {
      written = "[";
      for (size_t n = rng_() % 4; n > 0; --n) {
        written += any(kClassChars);
        // Two entries in three stay single characters. The rest become "x-y" with both ends drawn
        // independently, so ranges come both ways round.
        if (pick(3)) continue;
        written += '-';
        written += any(kClassChars);
      }
      // One class in eight gets no closing bracket of its own; a later "]" may close it or it
      // stays open.
      if (pick(8)) written += ']';
    } else {
      written = std::string(1, any(kLiterals));
    }
    Item item{{}, 1, false};
    // The pool spans from the lowest to the highest byte written after "[", separators included,
    // so it covers more than the item matches. For example, "[a-c]" gives '-' to 'c', which is 55
    // characters. A bare "[" leaves lo at end(), so the pool stays empty.
    const auto [lo, hi] = std::minmax_element(written.begin() + (written[0] == '[' ? 1 : 0), written.end());
    if (lo != written.end())
      for (char c = *lo; c <= *hi; ++c) item.pool += c;
    // Two draws in eight add "+", one adds "{1}" to "{3}", one adds a form from kCounts, and the
    // other four add nothing.
    switch (rng_() % 8) {
      case 0:
      case 1:
        written += '+';
        item.repeated = true;
        break;
      case 2:
        item.count = 1 + rng_() % 3;
        written += "{" + std::to_string(item.count) + "}";
        break;
      case 3: {
        // Only "{1000}" changes the count, because the other forms are expected to be refused, and
        // their texts never reach a check.
        static constexpr std::string_view kCounts[] = {"{0}", "{01}", "{1000}", "{1001}", "{1,2}", "{", "{2}+"};
        const std::string_view count = kCounts[rng_() % std::size(kCounts)];
        if (count == "{1000}") item.count = 1000;
        written += count;
        break;
      }
      default:
        break;
    }
    pattern += written;
    items_.push_back(std::move(item));
  }

  // One text in eight is pure noise of 0 to 7 characters. The rest follow the items in order, each
  // giving its count plus 0 to 2 more for "+". Half of those then get one edit (deletion,
  // insertion or append), so near-misses arise.
  std::string text() {
    std::string out;
    if (!pick(8)) {
      for (size_t n = rng_() % 8; n > 0; --n) out += any(kNoise);
      return out;
    }
    for (const Item& item : items_) {
      // A character comes from the pool 15 times in 16, and from noise when the pool is empty.
      auto draw = [&] { return item.pool.empty() || !pick(16) ? any(kNoise) : any(item.pool); };
      const size_t times = item.count + (item.repeated ? rng_() % 3 : 0);
      // Past a few characters an item's run repeats one of them, which keeps "{1000}" cheap.
      for (size_t n = 0; n < std::min<size_t>(times, 4); ++n) out += draw();
      // For example, "{1000}" gives four drawn characters followed by 996 copies of one more draw.
      if (times > 4) out.append(times - 4, draw());
    }
    switch (rng_() % 6) {
      case 0:
        if (!out.empty()) out.erase(rng_() % out.size(), 1);
        break;
      case 1:
        // There are size() + 1 places, so the insertion can also land at the end.
        out.insert(out.begin() + static_cast<ptrdiff_t>(rng_() % (out.size() + 1)), any(kNoise));
        break;
      case 2:
        out += any(kNoise);
        break;
      default:
        break;
    }
    return out;
  }

  std::mt19937_64 rng_;
  std::vector<Item> items_;
};

// Only patterns that PlainPattern accepts are checked: RE2 must build each one and agree with it
// on all 48 texts. The first ten of each kind of failure are gathered into the message.
TEST(PlainPattern, AnswersAsRe2ForGeneratedPatterns) {
  constexpr int kPatterns = 20000;
  // A fixed seed makes the run repeat exactly.
  Generator generator(20240611);
  RE2::Options options;
  options.set_log_errors(false);
  size_t accepted = 0, refused_by_re2 = 0, checks = 0, matched = 0, disagreements = 0;
  std::string examples;
  for (int k = 0; k < kPatterns; ++k) {
    const Generator::Case generated = generator.next();
    RE2 regex(generated.pattern, options);
    const auto plain = PlainPattern::compile(generated.pattern);
    if (!plain) continue;
    if (!regex.ok()) {
      if (++refused_by_re2 <= 10) examples += "\n  " + generated.pattern + " is refused by RE2: " + regex.error();
      continue;
    }
    ++accepted;
    for (const std::string& text : generated.texts) {
      const bool expected = RE2::PartialMatch(text, regex);
      ++checks;
      matched += expected;
      if (plain->matches(text) != expected && ++disagreements <= 10)
        examples += "\n  " + generated.pattern + " on \"" + text + "\": RE2 says " + (expected ? "yes" : "no");
    }
  }
  EXPECT_EQ(refused_by_re2, 0u) << examples;
  EXPECT_EQ(disagreements, 0u) << "in " << checks << " checks of " << accepted << " patterns:" << examples;
  // The floors show that the generated patterns reach the matcher and their texts reach both answers.
  EXPECT_GE(accepted, 4500u);
  EXPECT_GE(matched, 100000u);
  EXPECT_GE(checks - matched, 50000u);
}

}  // namespace
}  // namespace tev
