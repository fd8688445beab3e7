#ifndef TEV_CORE_PLAIN_PATTERN_H
#define TEV_CORE_PLAIN_PATTERN_H

#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tev {

// A regular expression of the plainest kind, matched by one pass over the text: "^", then
// ASCII characters and bracket classes of ASCII characters and ranges, each taken once,
// exactly {n} times or, with "+", as often as it matches when what follows can never match
// the same character, and perhaps "$" at the very end; a thousand characters wide at most.
// Most schema patterns have this form (a content hash, a URI prefix); for them the pass
// answers as RE2's unanchored search would, without the search's set-up, which costs more
// than the match.
class PlainPattern {
 public:
  // Nothing when the pattern has any other form.
  static std::optional<PlainPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;

 private:
  struct Item {
    std::bitset<128> chars;
    size_t count = 1;
    bool repeated = false;
  };

  std::vector<Item> items_;
  bool to_end_ = false;
};

}  // namespace tev

#endif  // TEV_CORE_PLAIN_PATTERN_H
