/*
 * Parses dotted path text into key segments and bracketed identity segments, and turns those
 * segments into PathStep values. scan_path splits the text into views that borrow from it. parse
 * then copies them into owned segments, so the input text need not outlive the result. Failures
 * are PathError values, whose message() gives either the empty-path text or the syntax reason
 * together with the whole path.
 */
#include "core/merge/canonical_path.h"

#include "core/text.h"

namespace tev::merge {

std::string PathSegment::to_string() const {
  if (kind == Kind::Key) return text;
  return "[" + text + "]";
}

std::string PathError::message() const {
  if (kind == Kind::Empty) return "path cannot be empty";
  return "invalid path syntax '" + path + "': " + reason;
}

namespace {

// A segment that borrows its text from the parsed path.
struct SegmentView {
  bool identity = false;
  std::string_view text;
};

// For example, "a.b[x].c" gives keys a and b, then identity x, then key c. Bracket contents run to
// the first ']', so "[a.b]" is the single identity "a.b".
Result<void, PathError> scan_path(std::string_view text, std::vector<SegmentView>& out) {
  out.clear();
  if (text.empty()) return fail(PathError::empty());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '[') {
      size_t close = text.find(']', pos + 1);
      if (close == std::string_view::npos) return fail(PathError::invalid_syntax(text, "unclosed bracket"));
      if (close == pos + 1) return fail(PathError::invalid_syntax(text, "empty identity in brackets"));
      out.push_back({true, text.substr(pos + 1, close - pos - 1)});
      pos = close + 1;
      if (pos == text.size()) break;
      if (text[pos] != '.') {
        size_t at = pos;
        // Steps over one whole UTF-8 character so that the message quotes it intact. For example,
        // "[x]y" reports 'y'.
        text::decode_utf8(text, at);
        std::string reason = "expected '.' or end after ']', got '";
        reason.append(text.substr(pos, at - pos));
        reason += '\'';
        return fail(PathError::invalid_syntax(text, std::move(reason)));
      }
      ++pos;
      continue;
    }
    // A key runs up to the next '.' or '[', so "a[x]" is key a followed by identity x, while
    // "a..b" fails as an empty key segment.
    size_t end = text.find_first_of(".[", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end == pos) return fail(PathError::invalid_syntax(text, "empty key segment"));
    out.push_back({false, text.substr(pos, end - pos)});
    pos = end;
    if (pos < text.size() && text[pos] == '.') ++pos;
  }
  return {};
}

}  // namespace

Result<CanonicalPath, PathError> CanonicalPath::parse(std::string_view text) {
  std::vector<SegmentView> views;
  TEV_TRY(scan_path(text, views));
  CanonicalPath path;
  path.segments_.reserve(views.size());
  for (const SegmentView& view : views)
    path.segments_.push_back({view.identity ? PathSegment::Kind::Identity : PathSegment::Kind::Key,
                              std::string(view.text)});
  return path;
}

std::vector<PathStep> CanonicalPath::steps() const {
  std::vector<PathStep> out;
  out.reserve(segments_.size());
  for (const PathSegment& segment : segments_)
    out.push_back(segment.is_identity() ? PathStep::identity(segment.text) : PathStep::key(segment.text));
  return out;
}

}  // namespace tev::merge
