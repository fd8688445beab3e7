#ifndef TEV_CORE_MERGE_CANONICAL_PATH_H
#define TEV_CORE_MERGE_CANONICAL_PATH_H

#include <string>
#include <string_view>
#include <vector>

#include "core/merge/path_step.h"
#include "core/result.h"

namespace tev::merge {

// One step of a path: an object key, or the text between brackets naming an array item
// (an identity or a position, not interpreted).
struct PathSegment {
  enum class Kind { Key, Identity };
  Kind kind = Kind::Key;
  std::string text;

  static PathSegment key(std::string text) { return {Kind::Key, std::move(text)}; }
  static PathSegment identity(std::string text) { return {Kind::Identity, std::move(text)}; }
  bool is_identity() const { return kind == Kind::Identity; }
  // The key itself, or "[" text "]".
  std::string to_string() const;
  bool operator==(const PathSegment&) const = default;
};

struct PathError {
  enum class Kind { Empty, InvalidSyntax };
  Kind kind = Kind::Empty;
  std::string path;
  std::string reason;

  static PathError empty() { return {}; }
  static PathError invalid_syntax(std::string_view path, std::string reason) {
    return {Kind::InvalidSyntax, std::string(path), std::move(reason)};
  }
  std::string message() const;
};

// A path text read back into segments: keys joined by ".", array items in brackets,
// "a[x].[y]" for two bracket segments in a row. The merge itself never reads a text
// back, since a key may hold "." or brackets; this serves callers that hold only a text.
class CanonicalPath {
 public:
  static Result<CanonicalPath, PathError> parse(std::string_view text);
  const std::vector<PathSegment>& segments() const { return segments_; }
  // The segments as steps, bracket segments as identities; they view this path's texts.
  std::vector<PathStep> steps() const;

 private:
  std::vector<PathSegment> segments_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_CANONICAL_PATH_H
