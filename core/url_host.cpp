/*
 * Turns the host text of a URL into its serialised form, choosing one of three routes. Bracketed
 * text is read as an IPv6 address and written back in its shortest form. Hosts of non-special
 * schemes become opaque hosts with only their unprintable bytes encoded. Hosts of special schemes
 * are percent-decoded, lower-cased or Punycode-encoded label by label, and checked for forbidden
 * characters; they are then read as an IPv4 address when their last label is numeric. Each helper
 * returns its first failure as an error text, which parse() passes on.
 */
#include "core/url_host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/hex.h"
#include "core/text.h"

namespace tev::url_host {
namespace {

constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidDomainCharacter = "invalid domain character";
constexpr const char* kInvalidIdn = "invalid international domain name";

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject every other control byte, '%' and DEL. The check runs after decoding, so a
// host containing "%25" fails.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Decodes "%XX", with two hex digits of either case, into one byte. A '%' not followed by two hex
// digits is kept as is. For example, "a%2Eb" gives "a.b".
std::string percent_decode(std::string_view input) {
  std::string out;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_digit_value(input[i + 1]) >= 0 &&
        hex_digit_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// ---- IPv6 ----

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  // compress records the piece index at which "::" appeared, and the pieces written after it are
  // later moved to the end. A leading "::" must be two colons; it advances to piece 1 and marks
  // compress there. For example, "1::2" stores 1 in piece 0, marks compress at piece 2, stores 2
  // there, then moves it to piece 7.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  auto is_digit = [](int c) { return c >= '0' && c <= '9'; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = static_cast<int>(piece);
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits form a piece, so a fifth digit reaches the invalid-character check
    // below.
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A '.' means the digits just read begin an embedded IPv4 address. The pointer moves back over
    // them, and four decimal numbers, each at most 255 and without leading zeros, fill two pieces.
    // The address must start no later than piece 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' at the end of the text fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // The pieces written after "::" are swapped to the end of the array, last first, leaving zeros
  // between them. Without "::", exactly eight pieces are required.
  if (compress != -1) {
    size_t swaps = piece - static_cast<size_t>(compress);
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[static_cast<size_t>(compress) + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = static_cast<int>(i);
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  // Pieces are written in lower-case hex without leading zeros. At the compressed run, one ':' is
  // added (two at index 0, where no piece precedes it) and the following zeros are skipped. For
  // example, {1,0,0,0,0,0,0,1} gives "[1::1]".
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == static_cast<int>(i)) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string digits;
    unsigned v = address[i];
    do {
      digits.insert(digits.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += digits;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x").
// Values that do not fit 32 bits saturate, so the range checks reject them.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  // Empty parts fail. "0x" alone is hexadecimal zero, "0" alone is decimal zero, and every digit
  // must be below the radix, so "08" fails as octal.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;
  }
  return value;
}

// Splits on every dot and keeps empty parts, so the result is never empty. For example, "a..b."
// gives {"a", "", "b", ""}.
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Only the last label decides, ignoring one trailing empty label. So "example.1." and "a.0x1f"
// count as numbers, while "1.example" does not.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string, std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(std::string(kInvalidIpv4));
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail(std::string(kInvalidIpv4));
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(std::string(kInvalidIpv4));
  }
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail(std::string(kInvalidIpv4));
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- domains ----

Result<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // Invalid UTF-8 is refused before any label is decoded. ASCII labels are only lower-cased. A
  // label with any non-ASCII byte is decoded, ASCII-lower-cased and written as "xn--" plus its
  // Punycode. Empty labels are kept, so "a..b" stays "a..b", and only empty input gives an empty
  // result and fails.
  if (!text::is_valid_utf8(domain)) return fail(std::string(kInvalidIdn));
  std::string out;
  size_t start = 0;
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    const std::string_view label = domain.substr(start, dot - start);
    bool ascii = true;
    for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      for (char c : label) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      std::u32string points;
      size_t pos = 0;
      while (pos < label.size()) {
        char32_t c = text::decode_utf8(label, pos);
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        points.push_back(c);
      }
      auto encoded = punycode_encode(points);
      if (!encoded) return fail(std::string(kInvalidIdn));
      out += "xn--" + *encoded;
    }
    if (dot == domain.size()) break;
    out += '.';
    start = dot + 1;
  }
  if (out.empty()) return fail(std::string(kInvalidIdn));
  return out;
}

// Non-special hosts are neither decoded nor lower-cased. Forbidden characters fail, control and
// non-ASCII bytes become upper-case "%XX", and '%' passes through.
Result<std::string, std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_forbidden_host_char(c)) return fail(std::string(kInvalidDomainCharacter));
    if (c < 0x20 || c > 0x7E) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

// Copies the ASCII code points first, adding '-' when there are any, so an all-ASCII "abc" gives
// "abc-". The remaining code points are then handled in increasing order. Each insertion is
// written as a variable-length base-36 number ('a' to 'z' for 0 to 25, '0' to '9' for 26 to 35)
// whose digit thresholds come from bias. The "xn--" prefix is left to the caller.
Result<std::string, std::string> punycode_encode(const std::u32string& label) {
  constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  // Divides delta by kDamp after the first insertion and by 2 after later ones, adds delta /
  // points, then counts steps of kBase to produce the next bias.
  auto adapt = [&](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };

  std::string out;
  for (char32_t c : label) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < label.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    // delta counts the insertion positions passed over. The jump from n to the next smallest code
    // point m is checked before it is added, so an overflow of uint32_t fails instead of wrapping.
    const uint64_t step = uint64_t{m - n} * (handled + 1);
    if (step > UINT32_MAX - delta) return fail(std::string("punycode overflow"));
    delta += static_cast<uint32_t>(step);
    n = m;
    for (char32_t c : label) {
      if (c < n && ++delta == 0) return fail(std::string("punycode overflow"));
      if (c == n) {
        uint32_t q = delta;
        for (uint32_t k = kBase;; k += kBase) {
          const uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (kBase - t));
          q = (q - t) / (kBase - t);
        }
        out += digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// Bracketed hosts are treated as IPv6 for every scheme. Other non-special hosts become opaque
// hosts. Special hosts are percent-decoded before domain_to_ascii, so the forbidden-character
// check sees the decoded, converted text.
Result<std::string, std::string> parse(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return fail(std::string(kInvalidIpv6));
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(std::string(kInvalidIpv6));
    return serialize_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return fail(std::string(kInvalidDomainCharacter));
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tev::url_host
