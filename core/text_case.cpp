/*
 * Lower-cases UTF-8 text, handling ASCII directly and other code points through glibc's
 * wide-character case functions in a C.UTF-8 locale that is opened once and shared. to_lowercase
 * decodes the whole text to code points first, so the capital sigma rule can look at both
 * neighbours.
 */
#include "core/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "core/text.h"

namespace tev::text {
namespace {

// glibc's C.UTF-8 carries the full Unicode case tables and exists on every system
// with glibc 2.35 or later, whatever locales are installed.
locale_t unicode_ctype() {
  // The function-local static is initialised once even with concurrent callers. If newlocale fails
  // it stays null, and the helpers below fall back.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  locale_t locale = unicode_ctype();
  // Without the locale, non-ASCII code points are left unchanged.
  if (locale == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t locale = unicode_ctype();
  // Without the locale, non-ASCII code points count as uncased.
  if (locale == static_cast<locale_t>(0)) return false;
  return iswupper_l(static_cast<wint_t>(c), locale) || iswlower_l(static_cast<wint_t>(c), locale);
}

}  // namespace

std::string to_lowercase(std::string_view s) {
  std::vector<char32_t> chars;
  for (size_t pos = 0; pos < s.size();) chars.push_back(decode_utf8(s, pos));
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == 0x130) {
      append_utf8(out, U'i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {
      // Only the code points directly beside the sigma are examined. In ΟΔΟΣ the last Σ follows a
      // cased Ο and ends the text, so it becomes U+03C2.
      bool after_cased = i > 0 && is_cased(chars[i - 1]);
      bool before_cased = i + 1 < chars.size() && is_cased(chars[i + 1]);
      append_utf8(out, after_cased && !before_cased ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace tev::text
