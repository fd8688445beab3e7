/*
 * Reads a parsed Document into the generic YAML Value, and implements NodeReader, the cursor over
 * Document::events that the JSON reader also uses. take moves pos_ forward and, while replaying,
 * charges events and scalar bytes against budgets sized from the document. enter bounds nesting
 * depth, resolve turns scalars into PlainScalar by core tag or by plain style, and error_at
 * formats errors with the rendered Path and the event's Mark. read_value reads the root, then
 * finish_document rejects a stored parse error or any further document.
 */
#include "core/yaml_read.h"

#include <algorithm>
#include <cmath>

#include "core/debug_text.h"
#include "core/number_text.h"

namespace tev::yaml {
namespace {

// Core tags begin with this prefix, and core_tag_name strips it off.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kRepetition = "repetition limit exceeded";
// An alias may replay its node many times; besides the jump count, the events and the
// scalar bytes replayed in total are bounded, so a document can never expand beyond this
// many times its own events and texts (or the minimums for tiny ones).
constexpr size_t kReplayFactor = 10;
// With these minimums, a document of 50,000 events gets a replay budget of 500,000 events, while
// one of 1,000 events still gets 100,000.
constexpr size_t kMinReplayBudget = 100'000;
constexpr size_t kMinReplayBytes = 16 << 20;

// A null or non-core tag gives an empty view, which matches none of the names resolve checks.
std::string_view core_tag_name(const std::string* tag) {
  if (tag == nullptr || !tag->starts_with(kCoreTagPrefix)) return {};
  return std::string_view(*tag).substr(kCoreTagPrefix.size());
}

// A float as error texts show it: positional digits, ".0" when there is no point.
std::string display_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  append_positional(out, value);
  return out;
}

// The key part of a duplicate-entry message.
std::string duplicate_key_text(const Value& key) {
  switch (key.kind()) {
    case Value::Kind::Null: return "with null key";
    case Value::Kind::Bool: return key.as_bool() ? "with key `true`" : "with key `false`";
    case Value::Kind::Unsigned: return "with key " + std::to_string(key.as_unsigned());
    case Value::Kind::Negative: return "with key " + std::to_string(key.as_negative());
    case Value::Kind::Float: return "with key " + format_float(key.as_float());
    case Value::Kind::String: return "with key " + debug_quote(key.as_string());
    default: return "in YAML map";
  }
}

// The big integer kinds never reach here, because value rejects them first. Any other kind becomes
// a string of the event text.
Value to_value(const PlainScalar& s, std::string_view text) {
  switch (s.kind) {
    case PlainScalar::Kind::Null: return Value::null();
    case PlainScalar::Kind::Bool: return Value::boolean(s.boolean);
    case PlainScalar::Kind::Unsigned: return Value::unsigned_int(s.unsigned_value);
    case PlainScalar::Kind::Negative: return Value::integer(s.negative_value);
    case PlainScalar::Kind::Float: return Value::floating(s.float_value);
    default: return Value::string(text);
  }
}

}  // namespace

// Renders recursively from the root. A key "a", then index 2, then key "b" gives "a[2].b". An
// index at the root gives "[0]" without a dot, and an unknown key shows "?".
std::string Path::render() const {
  switch (kind) {
    case Kind::Root: return {};
    case Kind::Index: return parent->render() + "[" + std::to_string(index) + "]";
    case Kind::Key:
    case Kind::Unknown: {
      std::string out = parent->render();
      if (!out.empty()) out += '.';
      if (kind == Kind::Key) {
        out += key;
      } else {
        out += '?';
      }
      return out;
    }
  }
  return {};
}

// Both budgets are fixed at construction from the document's sizes.
NodeReader::NodeReader(const Document& doc)
    : doc_(doc),
      replay_budget_(std::max(doc.events.size() * kReplayFactor, kMinReplayBudget)),
      replay_bytes_budget_(std::max(doc.texts.size() * kReplayFactor, kMinReplayBytes)) {}

// Past the end, the stored parse error is preferred, so a document cut short by bad syntax reports
// the cause.
Result<const Event*, ReadError> NodeReader::peek() const {
  if (pos_ < doc_.events.size()) return &doc_.events[pos_];
  return fail(ReadError{doc_.error.value_or("unexpected end of YAML document")});
}

Result<const Event*, ReadError> NodeReader::take() {
  TEV_ASSIGN_OR_RETURN(const Event* e, peek());
  // Only events taken while replaying count. Non-scalar events have text_size 0, so the byte
  // budget is spent on scalars alone.
  if (replaying_ > 0) {
    replayed_bytes_ += e->text_size;
    if (++replayed_ > replay_budget_ || replayed_bytes_ > replay_bytes_budget_) {
      return fail(ReadError{std::string(kRepetition)});
    }
  }
  ++pos_;
  return e;
}

Result<void, ReadError> NodeReader::count_jump() {
  // Allows at most 100 jumps per event in the document.
  if (++jumps_ > doc_.events.size() * 100) return fail(ReadError{std::string(kRepetition)});
  return {};
}

Result<void, ReadError> NodeReader::enter(const Event& start) {
  // Each enter uses up one level and fails with the collection's start position when none are
  // left.
  if (remaining_depth_ == 0) return fail(ReadError{"recursion limit exceeded" + mark_suffix(start.mark)});
  --remaining_depth_;
  return {};
}

// Consumes exactly one node: a scalar or alias is one event, and a collection runs through its
// matching end. Skipped events still pass through take and so count against the replay budgets.
Result<void, ReadError> NodeReader::skip() {
  size_t depth = 0;
  do {
    TEV_ASSIGN_OR_RETURN(const Event* e, take());
    switch (e->type) {
      case EventType::SequenceStart:
      case EventType::MappingStart: ++depth; break;
      case EventType::SequenceEnd:
      case EventType::MappingEnd: --depth; break;
      default: break;
    }
  } while (depth > 0);
  return {};
}

ReadError NodeReader::error_at(const Path& path, Mark mark, std::string_view message) const {
  std::string out = path.render();
  if (!out.empty()) out += ": ";
  out += message;
  out += mark_suffix(mark);
  return ReadError{std::move(out)};
}

ReadError NodeReader::invalid_value(std::string_view found, const Path& path, Mark mark,
                                    std::string_view expected) const {
  return error_at(path, mark, "invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

std::string NodeReader::describe(const PlainScalar& s, const Event& e) const {
  switch (s.kind) {
    case PlainScalar::Kind::Null: return "unit value";
    case PlainScalar::Kind::Bool: return s.boolean ? "boolean `true`" : "boolean `false`";
    case PlainScalar::Kind::Unsigned: return "integer `" + std::to_string(s.unsigned_value) + "`";
    case PlainScalar::Kind::Negative: return "integer `" + std::to_string(s.negative_value) + "`";
    case PlainScalar::Kind::BigUnsigned: return "integer `" + s.big_text + "` as u128";
    case PlainScalar::Kind::BigNegative: return "integer `" + s.big_text + "` as i128";
    case PlainScalar::Kind::Float: return "floating point `" + display_float(s.float_value) + "`";
    case PlainScalar::Kind::String: return "string " + debug_quote(text(e));
  }
  return {};
}

// A scalar is resolved to name what was found. If that resolution fails, as with a bad core-tagged
// scalar, its error is returned instead.
ReadError NodeReader::invalid_type(const Event& e, const Path& path, std::string_view expected) const {
  std::string found;
  switch (e.type) {
    case EventType::SequenceStart: found = "sequence"; break;
    case EventType::MappingStart: found = "map"; break;
    case EventType::Scalar: {
      auto resolved = resolve(e, path, false);
      if (!resolved) return std::move(resolved).error();
      found = describe(*resolved, e);
      break;
    }
    default: found = "unit value"; break;
  }
  return error_at(path, e.mark, "invalid type: " + found + ", expected " + std::string(expected));
}

// Core tags bool, int, float and null require matching text: !!int "12" resolves to an integer
// even though quoted, while !!int abc fails with "expected an integer". A plain scalar with a
// local tag resolves as plain. Any other scalar is returned as out was constructed.
Result<PlainScalar, ReadError> NodeReader::resolve(const Event& e, const Path& path, bool tagged_already) const {
  std::string_view t = text(e);
  const std::string* tag = doc_.tag(e);
  PlainScalar out;
  // tagged_already means value has already wrapped the tag, so only the style decides.
  if (tag != nullptr && !tagged_already) {
    std::string_view core = core_tag_name(tag);
    if (core == "bool") {
      auto b = parse_bool_text(t);
      if (!b) return fail(invalid_value("string " + debug_quote(t), path, e.mark, "a boolean"));
      out.kind = PlainScalar::Kind::Bool;
      out.boolean = *b;
      return out;
    }
    if (core == "int") {
      out = resolve_plain(t);
      if (out.is_integer()) return out;
      return fail(invalid_value("string " + debug_quote(t), path, e.mark, "an integer"));
    }
    if (core == "float") {
      auto f = parse_float_text(t);
      if (!f) return fail(invalid_value("string " + debug_quote(t), path, e.mark, "a float"));
      out.kind = PlainScalar::Kind::Float;
      out.float_value = *f;
      return out;
    }
    if (core == "null") {
      if (!is_null_text(t)) return fail(invalid_value("string " + debug_quote(t), path, e.mark, "null"));
      out.kind = PlainScalar::Kind::Null;
      return out;
    }
    if (is_local_tag(tag) && e.style == ScalarStyle::Plain) return resolve_plain(t);
    return out;
  }
  if (e.style == ScalarStyle::Plain) return resolve_plain(t);
  return out;
}

// A local tag wraps the node: !color red becomes Value::tagged("color", the string "red"). pos_
// steps back so that the same event is read again with tagged_already set, which keeps it from
// being wrapped twice.
Result<Value, ReadError> NodeReader::value(const Path& path, bool tagged_already) {
  TEV_ASSIGN_OR_RETURN(const Event* e, take());
  const std::string* tag = doc_.tag(*e);
  if (!tagged_already && is_local_tag(tag) && e->type != EventType::Alias) {
    // A tag of size 1 holds only its mark and would give an empty tag name.
    if (tag->size() == 1) return fail(error_at(path, e->mark, "empty YAML tag is not allowed"));
    --pos_;
    TEV_ASSIGN_OR_RETURN(Value inner, value(path, true));
    return Value::tagged(tag->substr(1), std::move(inner));
  }
  switch (e->type) {
    case EventType::Alias: return replay(*e, [&] { return value(path, false); });
    case EventType::Scalar: {
      TEV_ASSIGN_OR_RETURN(PlainScalar s, resolve(*e, path, tagged_already));
      // Integers too large for the value kinds fail with a type error.
      if (s.kind == PlainScalar::Kind::BigUnsigned || s.kind == PlainScalar::Kind::BigNegative) {
        return fail(error_at(path, e->mark, "invalid type: " + describe(s, *e) + ", expected any YAML value"));
      }
      return to_value(s, text(*e));
    }
    case EventType::SequenceStart: return sequence(*e, path);
    case EventType::MappingStart: return mapping(*e, path);
    default: return Value::null();
  }
}

Result<Value, ReadError> NodeReader::sequence(const Event& start, const Path& path) {
  Sequence items;
  TEV_TRY(each_entry(start, [&](const Event&, size_t i) -> Result<void, ReadError> {
    TEV_ASSIGN_OR_RETURN(Value item, value(path.index_of(i)));
    items.push_back(std::move(item));
    return {};
  }));
  return Value::sequence(std::move(items));
}

Result<Value, ReadError> NodeReader::mapping(const Event& start, const Path& path) {
  Mapping entries;
  TEV_TRY(each_entry(start, [&](const Event& key_event, size_t) -> Result<void, ReadError> {
    // Computed from the key event before it is consumed. Keys that are not scalars show as "?" in
    // paths.
    Path value_path = key_event.type == EventType::Scalar ? path.key_of(text(key_event)) : path.unknown();
    // The key is read with the mapping's own path, so errors inside a key point at the mapping.
    TEV_ASSIGN_OR_RETURN(Value key, value(path));
    Value* slot = entries.insert_key(std::move(key));
    // insert_key gives null for a key already present. The error points at the mapping's start,
    // not at the repeated key.
    if (slot == nullptr) return fail(error_at(path, start.mark, "duplicate entry " + duplicate_key_text(key)));
    // The value is read straight into the slot that insert_key returned.
    TEV_ASSIGN_OR_RETURN(*slot, value(value_path));
    return {};
  }));
  return Value::mapping(std::move(entries));
}

Result<Value, ReadError> read_value(std::string_view text) {
  Parser parser(text);
  Document doc = parser.first_document();
  NodeReader reader(doc);
  TEV_ASSIGN_OR_RETURN(Value root, reader.value(Path{}));
  TEV_TRY(finish_document(doc, parser));
  return root;
}

Result<void, ReadError> finish_document(const Document& doc, Parser& parser) {
  // A stored parse error wins even when the root read completed.
  if (doc.error) return fail(ReadError{*doc.error});
  if (parser.more_documents()) {
    return fail(ReadError{"deserializing from YAML containing more than one document is not supported"});
  }
  return {};
}

}  // namespace tev::yaml
