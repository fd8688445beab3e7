#include "core/merge/path_step.h"

#include <algorithm>
#include <charconv>

namespace tev::merge {
namespace {

// Kind first, then the text or the position.
int compare_step(const PathStep& a, const PathStep& b) {
  if (a.kind() != b.kind()) return a.kind() < b.kind() ? -1 : 1;
  if (a.kind() == PathStep::Kind::Position) return a.position() < b.position() ? -1 : a.position() > b.position();
  return a.text().compare(b.text());
}

// The bytes of a path's text from one step on, in runs: a separator, a key or identity
// (or a position's digits), a closing bracket.
class TextRuns {
 public:
  // `started`: whether the steps before `from` give any text.
  TextRuns(StepSpan steps, size_t from, bool started) : steps_(steps), next_(from), started_(started) {}

  // The rest of the current run; empty at the end of the text.
  std::string_view run() {
    while (piece_ == pieces_ && next_ < steps_.size()) load(steps_[next_++]);
    return piece_ < pieces_ ? runs_[piece_].substr(used_) : std::string_view();
  }

  void consume(size_t n) {
    used_ += n;
    if (used_ == runs_[piece_].size()) {
      ++piece_;
      used_ = 0;
    }
  }

 private:
  void load(const PathStep& step) {
    piece_ = 0;
    pieces_ = 0;
    used_ = 0;
    auto add = [&](std::string_view text) {
      if (!text.empty()) runs_[pieces_++] = text;
    };
    if (step.kind() == PathStep::Kind::Key) {
      if (started_) add(".");
      add(step.text());
      started_ = started_ || !step.text().empty();
      return;
    }
    add("[");
    if (step.kind() == PathStep::Kind::Identity) {
      add(step.text());
    } else {
      add(position_text(step.position(), digits_));
    }
    add("]");
    started_ = true;
  }

  StepSpan steps_;
  size_t next_;
  bool started_;
  std::string_view runs_[3];
  size_t pieces_ = 0;
  size_t piece_ = 0;
  size_t used_ = 0;
  char digits_[24];
};

enum class TextOrder { Before, Same, After, PrefixOf };

size_t digit_count(size_t value) {
  size_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// Steps that are the same give the same text: only what follows the first difference,
// at `common`, is read. PrefixOf: a's text is a proper prefix of b's.
TextOrder compare_from(StepSpan a, StepSpan b, size_t common) {
  // Mostly the first steps that differ decide on their own: two keys or identities that
  // differ within their common length, or two positions of as many digits.
  if (common < a.size() && common < b.size() && a[common].kind() == b[common].kind()) {
    const PathStep& x = a[common];
    const PathStep& y = b[common];
    if (x.kind() == PathStep::Kind::Position) {
      if (digit_count(x.position()) == digit_count(y.position()))
        return x.position() < y.position() ? TextOrder::Before : TextOrder::After;
    } else {
      size_t n = std::min(x.text().size(), y.text().size());
      if (int order = x.text().substr(0, n).compare(y.text().substr(0, n)))
        return order < 0 ? TextOrder::Before : TextOrder::After;
    }
  }
  bool started = std::any_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common),
                             [](const PathStep& step) { return step.is_item() || !step.text().empty(); });
  TextRuns x(a, common, started), y(b, common, started);
  while (true) {
    std::string_view p = x.run(), q = y.run();
    if (p.empty()) return q.empty() ? TextOrder::Same : TextOrder::PrefixOf;
    if (q.empty()) return TextOrder::After;
    size_t n = std::min(p.size(), q.size());
    if (int order = p.substr(0, n).compare(q.substr(0, n))) return order < 0 ? TextOrder::Before : TextOrder::After;
    x.consume(n);
    y.consume(n);
  }
}

}  // namespace

size_t common_steps(StepSpan a, StepSpan b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

bool has_item_in_item(StepSpan steps) {
  for (size_t i = 1; i < steps.size(); ++i)
    if (steps[i - 1].is_item() && steps[i].is_item()) return true;
  return false;
}

PathOrder order_paths(StepSpan a, StepSpan b) {
  size_t common = common_steps(a, b);
  if (common == a.size() && common == b.size()) return PathOrder::SamePlace;
  switch (compare_from(a, b, common)) {
    case TextOrder::Same: return PathOrder::SameText;
    case TextOrder::After: return PathOrder::After;
    default: return PathOrder::Before;
  }
}

int compare_path_texts(StepSpan a, StepSpan b) {
  switch (order_paths(a, b)) {
    case PathOrder::Before: return -1;
    case PathOrder::After: return 1;
    default: return 0;
  }
}

bool path_text_begins(StepSpan path, StepSpan prefix) {
  TextOrder order = compare_from(prefix, path, common_steps(prefix, path));
  return order == TextOrder::Same || order == TextOrder::PrefixOf;
}

bool same_steps(StepSpan a, StepSpan b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool steps_less(StepSpan a, StepSpan b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i)
    if (int order = compare_step(a[i], b[i])) return order < 0;
  return a.size() < b.size();
}

bool steps_lead_to(StepSpan prefix, StepSpan path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string_view position_text(size_t position, char (&digits)[24]) {
  auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  return {digits, static_cast<size_t>(end - digits)};
}

std::string path_text(StepSpan steps) {
  std::string out;
  append_path_text(out, steps);
  return out;
}

}  // namespace tev::merge
