// Checking free-form values is most of what validation reads, and they are nearly always
// well formed: this scan says so quickly, with no error to build, and leaves any doubt to
// the full check.
#include "core/json_well_formed.h"

#include <cstring>

#include "core/hex.h"
#include "core/json_bytes.h"

namespace tev::json {
namespace {

// Reads raw bytes by recursive descent, moving pos_ forward over what it accepts. Any false return
// ends the whole scan, so pos_ means something only after a success.
class Scan {
 public:
  Scan(std::string_view text, size_t pos) : d_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), pos_(pos) {}

  size_t pos() const { return pos_; }

  // Starts with pos_ on '{'. The depth value counts the levels still allowed, this one included.
  // Duplicate keys are rejected only below the top: at the top, {"a":1,"a":2} passes, but nested
  // inside another object it fails. A nested object with a seventeenth distinct key also fails,
  // which leaves it to the full check.
  bool object(int depth, bool top) {
    ++pos_;
    if (token() == '}') return ++pos_, true;
    // Left uninitialised: only the first `count` are read.
    Span keys[kMaxKeys];
    size_t count = 0;
    while (true) {
      if (token() != '"') return false;
      const size_t start = ++pos_;
      // Keys are scanned with escapes refused, so comparing bytes is the same as comparing names.
      // Any key holding a backslash makes the scan give up.
      if (!string_body(false)) return false;
      // The span leaves out both quotes: start is just past the opening quote, and pos_ - 1 is the
      // closing one.
      const Span key{start, pos_ - 1 - start};
      if (!top) {
        if (count == kMaxKeys) return false;
        for (size_t i = 0; i < count; ++i)
          if (keys[i].size == key.size && std::memcmp(d_ + keys[i].start, d_ + key.start, key.size) == 0) return false;
        keys[count++] = key;
      }
      if (token() != ':') return false;
      ++pos_;
      if (!value(depth)) return false;
      // At the end of the text token() returns -1, which matches neither '}' nor ',', so an
      // unclosed object fails.
      const int c = token();
      ++pos_;
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool value(int depth) {
    switch (token()) {
      case '"': ++pos_; return string();
      // A nested structure takes one more level. With max_depth 1, {"a":{}} fails here while
      // {"a":1} passes.
      case '{': return depth > 1 && object(depth - 1, false);
      case '[': return depth > 1 && array(depth - 1);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      // This also catches any stray byte and the end of the text (-1). number() fails on these
      // because it needs a digit first.
      default: return number();
    }
  }

 private:
  static constexpr size_t kMaxKeys = 16;

  // A key's place in the text, between its quotes.
  struct Span {
    size_t start;
    size_t size;
  };

  // Skips only the four JSON white-space bytes. It returns the next byte without consuming it, or
  // -1 at the end.
  int token() {
    while (pos_ < n_) {
      const unsigned char c = d_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return -1;
  }

  bool array(int depth) {
    ++pos_;
    if (token() == ']') return ++pos_, true;
    while (true) {
      if (!value(depth)) return false;
      const int c = token();
      ++pos_;
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool word(const char* literal) {
    const size_t size = std::strlen(literal);
    // The remaining length is checked first, so memcmp never reads past the text.
    if (n_ - pos_ < size || std::memcmp(d_ + pos_, literal, size) != 0) return false;
    pos_ += size;
    return true;
  }

  size_t digits() {
    const size_t from = pos_;
    while (pos_ < n_ && d_[pos_] >= '0' && d_[pos_] <= '9') ++pos_;
    return pos_ - from;
  }

  // Below 10^300 whatever the fraction: at most 200 integer digits and a two-digit exponent.
  bool number() {
    if (pos_ < n_ && d_[pos_] == '-') ++pos_;
    if (pos_ >= n_) return false;
    size_t whole;
    if (d_[pos_] == '0') {
      ++pos_;
      whole = 1;
    } else {
      whole = digits();
      if (whole == 0 || whole > 200) return false;
    }
    if (pos_ < n_ && d_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return false;
    }
    if (pos_ < n_ && (d_[pos_] == 'e' || d_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n_ && (d_[pos_] == '+' || d_[pos_] == '-')) ++pos_;
      const size_t exponent = digits();
      if (exponent == 0 || exponent > 2) return false;
    }
    // A digit can follow here only after a leading '0', because digits() consumes every other run.
    // So "012" fails while "0.5e10" and "-3" pass, and "1e100" has already failed on its three
    // exponent digits.
    return pos_ >= n_ || !(d_[pos_] >= '0' && d_[pos_] <= '9');
  }

  bool string() { return string_body(true); }

  bool string_body(bool escapes) {
    while (true) {
      pos_ = skip_plain_ascii(d_, n_, pos_);
      // The text ended inside the string, which means the string is unterminated.
      if (pos_ >= n_) return false;
      const unsigned char c = d_[pos_];
      if (c == '"') return ++pos_, true;
      if (c == '\\') {
        if (!escapes || !escape()) return false;
      } else if (c >= 0x80) {
        const size_t length = utf8_sequence(d_ + pos_, n_ - pos_);
        if (length == 0) return false;
        pos_ += length;
      } else if (c < 0x20) {
        return false;
      } else {
        ++pos_;
      }
    }
  }

  // After a backslash; an escaped surrogate is left to the full check.
  bool escape() {
    // pos_ is on the backslash, so the escape letter at pos_ + 1 must exist.
    if (pos_ + 1 >= n_) return false;
    const unsigned char c = d_[pos_ + 1];
    pos_ += 2;
    // strchr also matches the terminating nul, so c != 0 rejects a NUL byte after the backslash.
    if (std::strchr("\"\\/bfnrt", c) != nullptr) return c != 0;
    if (c != 'u' || n_ - pos_ < 4) return false;
    unsigned unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(d_[pos_++]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit < 0xD800 || unit > 0xDFFF;
  }

  const unsigned char* d_;
  size_t n_;
  size_t pos_;
};

}  // namespace

// Needs '{' at start and max_depth of at least 1. Text after the closing brace is not examined;
// the result is the position just past it.
std::optional<size_t> plainly_well_formed_object(std::string_view text, size_t start, int max_depth) {
  if (start >= text.size() || text[start] != '{' || max_depth < 1) return std::nullopt;
  Scan scan(text, start);
  if (!scan.object(max_depth, true)) return std::nullopt;
  return scan.pos();
}

}  // namespace tev::json
