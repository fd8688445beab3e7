#ifndef TEV_CORE_MERGE_PATH_STEP_H
#define TEV_CORE_MERGE_PATH_STEP_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tev::merge {

// One step from a value to a value inside it: an object key, an array position, or the
// identity text that names an array item. Key and identity texts are views, mostly into
// the documents, and must outlive the step. A path is its steps; its text (keys joined
// by ".", items in brackets) is made only to be shown or looked up in the schema, since
// two places can share one text.
class PathStep {
 public:
  enum class Kind : uint8_t { Key, Position, Identity };

  // Uninitialised, for storage that is written before it is read.
  PathStep() = default;

  static PathStep key(std::string_view text) { return {text.data(), text.size()}; }
  static PathStep identity(std::string_view text) { return {text.data(), text.size() | kIdentityBit}; }
  static PathStep position(size_t index) { return {nullptr, index | kPositionBit}; }

  Kind kind() const {
    if (word_ & kIdentityBit) return Kind::Identity;
    return word_ & kPositionBit ? Kind::Position : Kind::Key;
  }
  bool is_item() const { return (word_ & (kIdentityBit | kPositionBit)) != 0; }
  // The key or identity text; not for positions.
  std::string_view text() const { return {data_, word_ & kSizeMask}; }
  size_t position() const { return word_ & kSizeMask; }

  // Steps of one document mostly view the same texts: equal views need no comparing.
  bool operator==(const PathStep& other) const {
    return word_ == other.word_ && (data_ == other.data_ || text() == other.text());
  }

 private:
  // The two top bits of the size tell the kind: no text or array comes near that size.
  static constexpr size_t kIdentityBit = size_t{1} << 63;
  static constexpr size_t kPositionBit = size_t{1} << 62;
  static constexpr size_t kSizeMask = kPositionBit - 1;

  PathStep(const char* data, size_t word) : data_(data), word_(word) {}

  const char* data_;
  size_t word_;
};

using StepSpan = std::span<const PathStep>;

bool same_steps(StepSpan a, StepSpan b);
// A total order on the steps themselves (kind, then text or position), for grouping equal paths.
bool steps_less(StepSpan a, StepSpan b);
// True when `prefix` is `path` or leads to it.
bool steps_lead_to(StepSpan prefix, StepSpan path);
// How many steps a and b share from their start.
size_t common_steps(StepSpan a, StepSpan b);
// True when an item stands directly inside an item somewhere on the path: no path text
// names such a place.
bool has_item_in_item(StepSpan steps);

// Where path a's text sorts against path b's in byte order, found without making the
// texts, and whether the two are one place.
enum class PathOrder { Before, SamePlace, SameText, After };
PathOrder order_paths(StepSpan a, StepSpan b);
// Negative, zero or positive as path_text(a) sorts before, with or after path_text(b).
int compare_path_texts(StepSpan a, StepSpan b);
// True when path_text(prefix) begins path_text(path).
bool path_text_begins(StepSpan path, StepSpan prefix);

// A position's decimal digits, written into `digits`.
std::string_view position_text(size_t position, char (&digits)[24]);

// The step's own text: "." and the key (the key alone at the start of a text), or the
// identity or decimal position in brackets. `String` is a std::string for texts that
// leave the call (errors, log events) or a call string (core/call_storage.h) for those
// that do not.
template <class String>
void append_step_text(String& out, size_t start, const PathStep& step) {
  switch (step.kind()) {
    case PathStep::Kind::Key:
      if (out.size() > start) out += '.';
      out += step.text();
      return;
    case PathStep::Kind::Identity:
      out += '[';
      out += step.text();
      out += ']';
      return;
    case PathStep::Kind::Position: {
      char digits[24];
      out += '[';
      out += position_text(step.position(), digits);
      out += ']';
      return;
    }
  }
}

// The text of a whole path, appended to `out`.
template <class String>
void append_path_text(String& out, StepSpan steps) {
  size_t start = out.size();
  for (const PathStep& step : steps) append_step_text(out, start, step);
}

std::string path_text(StepSpan steps);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_PATH_STEP_H
