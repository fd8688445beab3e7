/*
 * Builds store locations from user text and from absolute filesystem paths. from_text never fails:
 * it drops empty segments, writes each dot of a "." or ".." segment as "%2E" and each control byte
 * as "%XX", then makes the result valid UTF-8 lossily. from_absolute_path instead rejects any
 * segment that segment_error flags and returns that message, so the segments it accepts are kept
 * byte for byte.
 */
#include "core/object_store.h"

#include "core/text.h"

namespace tev::objstore {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

// Returns empty text for a valid segment. The first failing check picks the message, and
// lossy_utf8 keeps invalid bytes out of the message itself.
std::string segment_error(std::string_view segment) {
  if (segment == "." || segment == "..") return "path segment '" + std::string(segment) + "' is not allowed";
  if (!text::is_valid_utf8(segment)) return "path segment '" + text::lossy_utf8(segment) + "' is not valid UTF-8";
  for (unsigned char c : segment) {
    if (is_control(c)) return "path segment '" + text::lossy_utf8(segment) + "' contains a control character";
  }
  return {};
}

}  // namespace

Location Location::from_text(std::string_view text) {
  std::string out;
  size_t start = 0;
  // The bound includes size so the segment after the last "/" is read: "a/" gives "a", then an
  // empty segment that is skipped.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (!out.empty()) out += '/';
    if (segment == "." || segment == "..") {
      // ".." becomes "%2E%2E", so it can no longer name a parent.
      for (size_t i = 0; i < segment.size(); ++i) out += "%2E";
      continue;
    }
    for (unsigned char c : segment) {
      if (is_control(c)) append_escaped(out, c);
      else out += static_cast<char>(c);
    }
  }
  return Location(text::lossy_utf8(out));
}

Result<Location, std::string> Location::from_absolute_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.empty() || native.front() != '/') return fail("path is not absolute");
  std::string out;
  size_t start = 1;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    std::string_view segment = std::string_view(native).substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    std::string error = segment_error(segment);
    if (!error.empty()) return fail(std::move(error));
    if (!out.empty()) out += '/';
    out += segment;
  }
  // "/" or "//" leave no segment, so a location never names the root.
  if (out.empty()) return fail("path names the root directory");
  return Location(std::move(out));
}

}  // namespace tev::objstore
