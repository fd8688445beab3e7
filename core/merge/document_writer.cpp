/*
 * Writes values into a JSON document at paths of steps, creating missing object members on the way
 * and finding array items by the texts that name them. set walks from the root and builds
 * location_, a string of fixed-width positions that keys lazily built indexes of wide objects and
 * arrays. After a write, the indexes under the written place are dropped, and the holding array's
 * index learns the item's new names. set_value_at_path parses a text and writes once with a fresh
 * writer.
 */
#include "core/merge/document_writer.h"

#include <algorithm>
#include <string>

#include "core/json_write.h"
#include "core/merge/canonical_path.h"

namespace tev::merge {
namespace {

// Containers with more entries than this are indexed on first use.
constexpr size_t kIndexAbove = 16;
// The JSON reader's nesting limit. Documents built in memory can nest deeper than read
// ones; deeper paths would build a result that the reader refuses and that writing out
// recurses through level by level.
constexpr size_t kMaxLevels = 127;
constexpr size_t kNotFound = static_cast<size_t>(-1);

// The identity text of a scalar is true or false for a boolean, the string for a string, and
// otherwise its JSON text, which lives in scratch until scratch is reused.
std::string_view scalar_name(const Value& item, std::string& scratch) {
  if (item.is_boolean()) return item.get<bool>() ? "true" : "false";
  if (item.is_string()) return item.get_ref<const Text&>();
  scratch.clear();
  json::append(scratch, item);
  return scratch;
}

// Calls name(text) for every text that names `item`, possibly more than once per text.
template <class Name>
void for_each_name(const Value& item, std::string& scratch, Name&& name) {
  // Scalars have one name and objects one per string member, so an object with two members holding
  // "x" calls name twice; null and arrays have none.
  if (item.is_boolean() || item.is_number() || item.is_string()) {
    name(scalar_name(item, scratch));
    return;
  }
  if (!item.is_object()) return;
  for (const auto& member : members(item))
    if (member.second.is_string()) name(std::string_view(member.second.get_ref<const Text&>()));
}

bool item_matches(const Value& item, std::string_view identity, std::string& scratch) {
  bool found = false;
  for_each_name(item, scratch, [&](std::string_view name) { found = found || name == identity; });
  return found;
}

void append_position(Text& location, size_t position) {
  // Eight bytes, most significant first, so every level has one width and an outer container's
  // location is a prefix; position 1 appends seven zero bytes, then 0x01.
  for (int shift = 56; shift >= 0; shift -= 8) location += static_cast<char>((position >> shift) & 0xFF);
}

// The root and an item directly inside an item have no path text that reads back into
// them (a text needs a key, and two bracket segments in a row do not parse): writes to
// them have always failed, with the reason the text gave, and nested arrays are merged
// to a conflict on that account.
std::optional<std::string> refuse_unnamed(StepSpan steps) {
  // The root has no steps, and its message reuses the parser's text for an empty path.
  if (steps.empty()) return "invalid path '': " + PathError::empty().message();
  if (!has_item_in_item(steps)) return std::nullopt;
  std::string text = path_text(steps);
  return "invalid path '" + text + "': " +
         PathError::invalid_syntax(text, "expected '.' or end after ']', got '['").message();
}

template <class Map>
void erase_prefixed(Map& map, std::string_view prefix) {
  // The map orders locations bytewise, so all locations under the prefix form one run from
  // lower_bound; the prefix's own entry is removed too.
  auto it = map.lower_bound(prefix);
  while (it != map.end() && std::string_view(it->first).starts_with(prefix)) it = map.erase(it);
}

}  // namespace

Value* find_item_by_identity(Value& value, std::string_view identity) {
  if (!value.is_array()) return nullptr;
  std::string scratch;
  for (Value& item : value)
    if (item_matches(item, identity, scratch)) return &item;
  return nullptr;
}

size_t DocumentWriter::member_position(Value& object, std::string_view key) {
  const Members& list = members(object);
  // Objects of up to sixteen members are scanned; wider ones get an index, built on first use and
  // kept under the current location for later writes.
  if (list.size() <= kIndexAbove) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].first == key) return i;
    return kNotFound;
  }
  auto it = objects_.find(location_);
  if (it == objects_.end()) it = objects_.emplace(location_, MemberIndex(object)).first;
  size_t at = it->second.find(key);
  return at == MemberIndex::npos ? kNotFound : at;
}

void DocumentWriter::note_appended(size_t position) {
  auto it = objects_.find(location_);
  // Keeps an existing index in step with a member appended at the end; narrow objects have no
  // index to update.
  if (it != objects_.end()) it->second.add(position);
}

size_t DocumentWriter::item_position(Value& array, std::string_view identity) {
  if (!array.is_array()) return kNotFound;
  if (array.size() <= kIndexAbove) {
    const Value* item = find_item_by_identity(array, identity);
    return item ? static_cast<size_t>(item - &array[0]) : kNotFound;
  }
  std::string scratch;
  auto it = arrays_.find(location_);
  if (it == arrays_.end()) {
    // Built once: each name maps to the ascending positions of the items it names, a position
    // listed once per name even when an object names it twice.
    it = arrays_.emplace(location_, ItemIndex{}).first;
    for (size_t i = 0; i < array.size(); ++i) {
      for_each_name(array[i], scratch, [&](std::string_view name) {
        auto& positions = it->second.candidates[Text(name)];
        if (positions.empty() || positions.back() != i) positions.push_back(i);
      });
    }
  }
  auto found = it->second.candidates.find(identity);
  if (found == it->second.candidates.end()) return kNotFound;
  // Each candidate is checked again, since an item may have changed after it was listed; the first
  // listed one that still matches wins.
  for (size_t i : found->second)
    if (item_matches(array[i], identity, scratch)) return i;
  return kNotFound;
}

Result<size_t, std::string> DocumentWriter::item_named(StepSpan steps, size_t at, Value& array) {
  const PathStep& step = steps[at];
  char digits[24];
  // A position step is looked up like an identity, by the text position_text gives it, with digits
  // as its buffer.
  std::string_view identity = step.kind() == PathStep::Kind::Position ? position_text(step.position(), digits)
                                                                         : step.text();
  size_t position = item_position(array, identity);
  if (position == kNotFound) return fail("identity '" + std::string(identity) + "' not found in array");
  if (found_elsewhere(steps, at, position))
    return fail("identity '" + std::string(identity) + "' found at another position in array");
  return position;
}

bool DocumentWriter::found_elsewhere(StepSpan steps, size_t at, size_t found) {
  // Fails only for a position step, in an array the callback marks, whose look-up lands elsewhere:
  // position 2 finding its text at item 0 fails, while finding item 2 passes.
  if (!by_position_ || steps[at].kind() != PathStep::Kind::Position || steps[at].position() == found) return false;
  StepSpan array = steps.first(at);
  if (!by_position_(array)) return false;
  misplaced_in_ = array;
  return true;
}

void DocumentWriter::note_item_changed(std::string_view array_location, Value& array, size_t position) {
  auto it = arrays_.find(array_location);
  if (it == arrays_.end()) return;
  std::string scratch;
  for_each_name(array[position], scratch, [&](std::string_view name) {
    auto& positions = it->second.candidates[Text(name)];
    auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at == positions.end() || *at != position) positions.insert(at, position);
  });
}

void DocumentWriter::forget_below(std::string_view location) {
  erase_prefixed(objects_, location);
  erase_prefixed(arrays_, location);
}

Result<void, std::string> DocumentWriter::set(StepSpan steps, Value value) {
  misplaced_in_.reset();
  if (auto refused = refuse_unnamed(steps)) return fail(std::move(*refused));
  if (steps.size() > kMaxLevels) return fail("path nests deeper than " + std::to_string(kMaxLevels) + " levels");
  location_.clear();
  Value* at = &root_;
  // The array holding `at` and the length of its location, when the last step entered an item.
  Value* holder = nullptr;
  size_t holder_location = 0;
  size_t holder_item = 0;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].is_item()) {
      TEV_ASSIGN_OR_RETURN(size_t position, item_named(steps, i, *at));
      holder = at;
      holder_location = location_.size();
      holder_item = position;
      append_position(location_, position);
      at = &(*at)[position];
      continue;
    }
    std::string_view text = steps[i].text();
    if (!at->is_object()) return fail("cannot enter non-object at '" + std::string(text) + "'");
    size_t position = member_position(*at, text);
    if (position == kNotFound) {
      position = members(*at).size();
      // A missing key on the way becomes an empty object, appended at the end so that existing
      // positions and locations stay valid.
      append_member(*at, text, Value::object());
      note_appended(position);
    }
    // Only a key directly inside an item can change that item's names, so the holder is dropped
    // once a key step leads below it.
    holder = nullptr;
    append_position(location_, position);
    at = &members(*at)[position].second;
  }

  if (steps.back().is_item()) {
    TEV_ASSIGN_OR_RETURN(size_t position, item_named(steps, steps.size() - 1, *at));
    (*at)[position] = std::move(value);
    size_t array_location = location_.size();
    append_position(location_, position);
    // The replaced subtree may differ in shape, so indexes under this location are dropped; the
    // array's own index, kept at a shorter location, survives.
    forget_below(location_);
    // The replaced item's old names stay listed; since look-ups recheck candidates, stale entries
    // cost only a check.
    note_item_changed(std::string_view(location_).substr(0, array_location), *at, position);
    return {};
  }
  std::string_view text = steps.back().text();
  if (!at->is_object()) return fail("cannot set key '" + std::string(text) + "' on non-object");
  size_t position = member_position(*at, text);
  if (position == kNotFound) {
    position = members(*at).size();
    append_member(*at, text, std::move(value));
    note_appended(position);
  } else {
    members(*at)[position].second = std::move(value);
  }
  append_position(location_, position);
  forget_below(location_);
  // A direct member of an object item is one of the texts that name the item.
  if (holder) note_item_changed(std::string_view(location_).substr(0, holder_location), *holder, holder_item);
  return {};
}

Result<void, std::string> set_value_at_path(Value& document, std::string_view path, Value value) {
  auto parsed = CanonicalPath::parse(path);
  // A text that does not parse fails before anything is written, with the parser's message.
  if (!parsed) return fail("invalid path '" + std::string(path) + "': " + parsed.error().message());
  std::vector<PathStep> steps = parsed->steps();
  // A fresh writer per call, so no indexes carry over and no array is treated as named by
  // position.
  return DocumentWriter(document).set(steps, std::move(value));
}

}  // namespace tev::merge
