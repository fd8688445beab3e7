#ifndef TEV_CORE_YAML_EVENTS_H
#define TEV_CORE_YAML_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_arena.h"

namespace tev::yaml {

// Mappings and sequences nest at most this deep, the root being the first level.
constexpr size_t kMaxNestingDepth = 128;

// A position in the text, 0-based as the parser reports it.
struct Mark {
  size_t line = 0;
  size_t column = 0;
};

// " at line {} column {}" (1-based), or nothing at the very start of the text.
std::string mark_suffix(Mark mark);

enum class EventType : uint8_t { Scalar, SequenceStart, SequenceEnd, MappingStart, MappingEnd, Alias, Void };
enum class ScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// One parse event of the document, with its texts kept in the document's arena.
struct Event {
  EventType type = EventType::Void;
  ScalarStyle style = ScalarStyle::Plain;
  uint32_t tag = 0;  // index into Document::tags plus one; 0 when untagged
  size_t text_offset = 0;
  size_t text_size = 0;
  size_t target = 0;  // an alias: index of the event that carries its anchor
  Mark mark;
};

// The events of one document. A syntax error (or an alias to an unknown anchor) ends
// the events early; `error` then holds its description, reported when reading gets there.
// Events and texts take the call allocator (core/call_arena.h).
struct Document {
  std::vector<Event, CallAllocator<Event>> events;
  std::basic_string<char, std::char_traits<char>, CallAllocator<char>> texts;
  std::vector<std::string> tags;
  std::optional<std::string> error;

  std::string_view text(const Event& e) const { return std::string_view(texts).substr(e.text_offset, e.text_size); }
  const std::string* tag(const Event& e) const { return e.tag == 0 ? nullptr : &tags[e.tag - 1]; }
};

// libyaml's parser over UTF-8 text.
class Parser {
 public:
  explicit Parser(std::string_view input);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The first document. A stream without one gives a single Void event.
  Document first_document();
  // After first_document(): true unless the stream ends there (a parse error counts as
  // a further document).
  bool more_documents();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_EVENTS_H
