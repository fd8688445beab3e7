#include "core/plain_pattern.h"

#include <cstring>

namespace tev {
namespace {

constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
constexpr size_t kMaxWidth = 1000;

bool plain_char(char c) { return c >= 0x20 && c < 0x7F && kSpecial.find(c) == std::string_view::npos; }

// A bracket class after its "[", up to and past its "]", read as RE2 reads it: a "-" between two
// characters, and not just before the "]", makes them a range, whatever the characters are, so
// "-" itself may be either end ("[--/]" holds "-", "." and "/") and is a character of its own
// only where no range can take it. Negation, escapes, "[" and "]" inside are left to RE2, and
// so are ranges running backwards, which RE2 refuses.
bool parse_class(std::string_view pattern, size_t& i, std::bitset<128>& chars) {
  auto in_class = [](char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '[' && c != ']' && c != '^'; };
  if (i < pattern.size() && pattern[i] == ']') return false;
  while (i < pattern.size() && pattern[i] != ']') {
    const char low = pattern[i++];
    if (!in_class(low)) return false;
    char high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = pattern[i + 1];
      if (!in_class(high) || high < low) return false;
      i += 2;
    }
    for (char c = low; c <= high; ++c) chars.set(static_cast<unsigned char>(c));
  }
  if (i >= pattern.size()) return false;
  ++i;
  return true;
}

// "{n}" after its "{", past its "}", with 1 <= n <= 1000 (RE2's largest count) written
// without leading zeros.
bool parse_count(std::string_view pattern, size_t& i, size_t& count) {
  count = 0;
  const size_t start = i;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && i - start < 4)
    count = count * 10 + static_cast<size_t>(pattern[i++] - '0');
  if (i == start || pattern[start] == '0' || i >= pattern.size() || pattern[i] != '}' || count > 1000) return false;
  ++i;
  return true;
}

}  // namespace

std::optional<PlainPattern> PlainPattern::compile(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '^') return std::nullopt;
  PlainPattern plain;
  size_t width = 0;
  size_t i = 1;
  while (i < pattern.size()) {
    if (pattern[i] == '$' && i + 1 == pattern.size()) {
      plain.to_end_ = true;
      break;
    }
    Item item;
    const char c = pattern[i++];
    if (c == '[') {
      if (!parse_class(pattern, i, item.chars)) return std::nullopt;
    } else if (plain_char(c)) {
      item.chars.set(static_cast<unsigned char>(c));
    } else {
      return std::nullopt;
    }
    if (i < pattern.size() && pattern[i] == '+') {
      item.repeated = true;
      ++i;
    } else if (i < pattern.size() && pattern[i] == '{') {
      ++i;
      if (!parse_count(pattern, i, item.count)) return std::nullopt;
    }
    // RE2 refuses a pattern whose program outgrows its memory budget, near twelve thousand
    // characters of the widest classes; a thousand in all stays far below that.
    width += item.count;
    if (width > kMaxWidth) return std::nullopt;
    plain.items_.push_back(item);
  }
  // Taking all it can is right for a repeated item only when its successor could not take
  // the character where it stops.
  for (size_t k = 0; k + 1 < plain.items_.size(); ++k)
    if (plain.items_[k].repeated && (plain.items_[k].chars & plain.items_[k + 1].chars).any()) return std::nullopt;
  return plain;
}

bool PlainPattern::matches(std::string_view text) const {
  size_t pos = 0;
  auto takes = [&](const Item& item) {
    if (pos >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos]);
    return c < 128 && item.chars.test(c);
  };
  for (const Item& item : items_) {
    for (size_t n = 0; n < item.count; ++n) {
      if (!takes(item)) return false;
      ++pos;
    }
    if (item.repeated)
      while (takes(item)) ++pos;
  }
  return !to_end_ || pos == text.size();
}

}  // namespace tev
