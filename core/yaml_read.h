#ifndef TEV_CORE_YAML_READ_H
#define TEV_CORE_YAML_READ_H

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/yaml_events.h"
#include "core/yaml_scalar.h"
#include "core/yaml_value.h"

namespace tev::yaml {

// A reading failure with its one-line description.
struct ReadError {
  std::string message;
};

// Reads the first (and only) document of the text as one free-form value; an empty
// stream is null.
Result<Value, ReadError> read_value(std::string_view text);

// After the first document was read without error: its own syntax error if it has one,
// else a failure when the stream holds anything after it.
Result<void, ReadError> finish_document(const Document& doc, Parser& parser);

// Where a node sits: keys from the root joined by ".", sequence items as "[i]", keys
// that are not scalars as "?". Frames live on the reader's stack.
struct Path {
  enum class Kind { Root, Key, Index, Unknown };
  const Path* parent = nullptr;
  Kind kind = Kind::Root;
  std::string_view key;
  size_t index = 0;

  Path key_of(std::string_view k) const { return Path{this, Kind::Key, k, 0}; }
  Path index_of(size_t i) const { return Path{this, Kind::Index, {}, i}; }
  Path unknown() const { return Path{this, Kind::Unknown, {}, 0}; }
  // Empty for the root.
  std::string render() const;
};

// Walks the events of one document for typed readers: replays aliases within the
// repetition limits, keeps the nesting limit, resolves scalars and builds the error
// descriptions.
class NodeReader {
 public:
  explicit NodeReader(const Document& doc);

  const Document& document() const { return doc_; }
  std::string_view text(const Event& e) const { return doc_.text(e); }

  // The next event without consuming it, or the document's error when the events ran out.
  Result<const Event*, ReadError> peek() const;
  Result<const Event*, ReadError> take();

  // Reads the node that `alias` stands for with `read`, then goes on after the alias.
  template <class F>
  auto replay(const Event& alias, F&& read) -> decltype(read()) {
    TEV_TRY(count_jump());
    size_t resume = pos_;
    pos_ = alias.target;
    ++replaying_;
    auto result = read();
    --replaying_;
    pos_ = resume;
    return result;
  }

  // Around every collection that is read: fails past kMaxNestingDepth levels.
  Result<void, ReadError> enter(const Event& start);
  void leave() { ++remaining_depth_; }

  // Reads the collection that `start` opened, within the nesting limit: `read_entry(first,
  // index)` for each item or key, whose first event is peeked but not taken, then the end.
  template <class ReadEntry>
  Result<void, ReadError> each_entry(const Event& start, ReadEntry&& read_entry) {
    const EventType end = start.type == EventType::SequenceStart ? EventType::SequenceEnd : EventType::MappingEnd;
    TEV_TRY(enter(start));
    for (size_t i = 0;; ++i) {
      TEV_ASSIGN_OR_RETURN(const Event* next, peek());
      if (next->type == end) break;
      TEV_TRY(read_entry(*next, i));
    }
    TEV_TRY(take());
    leave();
    return {};
  }

  // Consumes one node whatever it holds; aliases are not followed.
  Result<void, ReadError> skip();

  // A free-form value.
  Result<Value, ReadError> value(const Path& path) { return value(path, false); }

  // A scalar as the value rules see it: core tags checked, plain scalars resolved,
  // everything else a string.
  Result<PlainScalar, ReadError> resolve(const Event& scalar, const Path& path, bool tagged_already) const;

  // "invalid type: {found}, expected {expected}" for the node that starts with `e`.
  ReadError invalid_type(const Event& e, const Path& path, std::string_view expected) const;
  ReadError invalid_value(std::string_view found, const Path& path, Mark mark, std::string_view expected) const;
  // "{path}: {message} at line {} column {}".
  ReadError error_at(const Path& path, Mark mark, std::string_view message) const;
  // How a resolved scalar is described in type errors.
  std::string describe(const PlainScalar& scalar, const Event& e) const;

  static bool is_local_tag(const std::string* tag) { return tag != nullptr && !tag->empty() && (*tag)[0] == '!'; }

 private:
  Result<void, ReadError> count_jump();
  Result<Value, ReadError> value(const Path& path, bool tagged_already);
  Result<Value, ReadError> sequence(const Event& start, const Path& path);
  Result<Value, ReadError> mapping(const Event& start, const Path& path);

  const Document& doc_;
  size_t pos_ = 0;
  size_t remaining_depth_ = kMaxNestingDepth;
  size_t jumps_ = 0;
  size_t replaying_ = 0;
  size_t replayed_ = 0;
  size_t replay_budget_;
  size_t replayed_bytes_ = 0;
  size_t replay_bytes_budget_;
};

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_READ_H
