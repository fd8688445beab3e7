/*
 * Converts YAML values to JSON in two ways. write streams compact text into a string-like buffer,
 * and to_json_value builds a json::Value tree. Both use json_key for keys that are not strings and
 * tag_key for tagged values. check_json_form walks the same shape and reports the first key error
 * without producing output. append_json rolls the buffer back when writing fails. The text writer
 * emits every member as it meets it, while the tree keeps one member per distinct key text.
 */
#include "core/yaml_json.h"

#include <cmath>
#include <unordered_map>

#include "core/result_text.h"

namespace tev::yaml {
namespace {

// Mappings at least this large find repeated JSON keys through a hash table.
constexpr size_t kLinearKeys = 16;

// Key errors carry no position: both trailing fields are zero.
json::JsonError key_error(std::string message) { return json::JsonError{std::move(message), 0, 0}; }

// Keys that are not strings become their text: true gives "true", 7 gives "7", -3 gives "-3".
// Null, collection and tagged keys fall to the default case and fail.
Result<std::string, json::JsonError> json_key(const Value& key) {
  switch (key.kind()) {
    case Value::Kind::String:
      return std::string(key.as_string());
    case Value::Kind::Bool:
      return std::string(key.as_bool() ? "true" : "false");
    case Value::Kind::Unsigned:
      return std::to_string(key.as_unsigned());
    case Value::Kind::Negative:
      return std::to_string(key.as_negative());
    case Value::Kind::Float: {
      // A non-finite float key is an error, whereas a non-finite float value becomes null in
      // to_json_value.
      if (!std::isfinite(key.as_float())) return fail(key_error("float key must be finite (got NaN or +/-inf)"));
      std::string text;
      json::append_double(text, key.as_float());
      return text;
    }
    default:
      return fail(key_error("key must be a string"));
  }
}

// The key of the one-member object standing for a tagged value: "!" and the tag, where
// the tag "!" alone keeps its mark.
std::string tag_key(const Tagged& tagged) { return "!" + (tagged.tag.empty() ? std::string("!") : tagged.tag); }

// Appends the JSON text for value. On a key error it returns with partial text already appended,
// which append_json then removes.
template <class Text>
Result<void, json::JsonError> write(Text& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return {};
    case Value::Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return {};
    case Value::Kind::Unsigned:
      json::append_integer(out, value.as_unsigned());
      return {};
    case Value::Kind::Negative:
      json::append_integer(out, value.as_negative());
      return {};
    case Value::Kind::Float:
      json::append_double(out, value.as_float());
      return {};
    case Value::Kind::String:
      json::append_string(out, value.as_string());
      return {};
    case Value::Kind::Sequence: {
      out += '[';
      bool first = true;
      for (const Value& item : value.as_sequence()) {
        if (!first) out += ',';
        first = false;
        TEV_TRY(write(out, item));
      }
      out += ']';
      return {};
    }
    case Value::Kind::Mapping: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.as_mapping()) {
        // String keys need no conversion and never fail, so they skip json_key and its copy.
        if (key.is_string()) {
          json::append_member_name(out, key.as_string(), first);
        } else {
          // A failing key returns at once and leaves the members before it in out.
          TEV_ASSIGN_OR_RETURN(std::string text, json_key(key));
          json::append_member_name(out, text, first);
        }
        first = false;
        TEV_TRY(write(out, item));
      }
      out += '}';
      return {};
    }
    // A tagged value such as !color red is written as {"!color":"red"}.
    case Value::Kind::Tagged: {
      const Tagged& tagged = value.as_tagged();
      out += '{';
      json::append_string(out, tag_key(tagged));
      out += ':';
      TEV_TRY(write(out, *tagged.value));
      out += '}';
      return {};
    }
  }
  return {};
}

// Builds one member per distinct key text. A repeated text replaces the value in the earlier
// member's place, so key 1 followed by key "1" gives a single member "1" holding the second value.
Result<json::Value, json::JsonError> mapping_value(const Mapping& mapping) {
  json::Value out = json::Value::object();
  // The vector under the ordered map: appends and index access without key searches.
  json::Value::object_t::Container& members = out.get_ref<json::Value::object_t&>();
  // The mapping's size is an upper bound, since repeated key texts merge into one member.
  members.reserve(mapping.size());
  std::unordered_map<std::string, size_t> positions;
  for (const auto& [key, item] : mapping) {
    TEV_ASSIGN_OR_RETURN(std::string text, json_key(key));
    TEV_ASSIGN_OR_RETURN(json::Value converted, to_json_value(item));
    // members.size() stands for "not found": the check below then appends instead of replacing.
    size_t earlier = members.size();
    // Below 16 members a linear scan is used. Once there are 16 or more, the hash index takes
    // over.
    if (members.size() < kLinearKeys) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == text) {
          earlier = i;
          break;
        }
      }
    } else {
      // The index is built once, from the members present when the object first reaches 16. It is
      // kept in step afterwards, because a new key is entered at members.size(), the exact index
      // emplace_back gives it.
      if (positions.empty()) {
        for (size_t i = 0; i < members.size(); ++i) positions.emplace(members[i].first, i);
      }
      // emplace never overwrites. For a known key, found holds the old index. For a new key, it
      // holds members.size(), so the member gets appended.
      auto [found, added] = positions.emplace(text, members.size());
      earlier = found->second;
    }
    if (earlier < members.size()) {
      members[earlier].second = std::move(converted);
    } else {
      members.emplace_back(std::move(text), std::move(converted));
    }
  }
  return out;
}

}  // namespace

template <class Text>
Result<void, json::JsonError> append_json(Text& out, const Value& value) {
  // Remembers the buffer's length so that a failed write can be cut back to it. Both Text types
  // must offer size and resize.
  size_t mark = out.size();
  auto written = write(out, value);
  if (!written.ok()) out.resize(mark);
  return written;
}

// Visits keys in the same order as write, so the first error reported is the one write would hit.
// Non-finite float values are not errors.
Result<void, json::JsonError> check_json_form(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Sequence:
      for (const Value& item : value.as_sequence()) TEV_TRY(check_json_form(item));
      return {};
    case Value::Kind::Mapping:
      for (const auto& [key, item] : value.as_mapping()) {
        // Only keys that are not strings can fail. The converted text is discarded.
        if (!key.is_string()) TEV_TRY(json_key(key));
        TEV_TRY(check_json_form(item));
      }
      return {};
    case Value::Kind::Tagged:
      return check_json_form(*value.as_tagged().value);
    default:
      return {};
  }
}

Result<json::Value, json::JsonError> to_json_value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return json::Value(nullptr);
    case Value::Kind::Bool:
      return json::Value(value.as_bool());
    case Value::Kind::Unsigned:
      return json::Value(value.as_unsigned());
    case Value::Kind::Negative:
      return json::Value(value.as_negative());
    case Value::Kind::Float:
      // Non-finite float values become null rather than an error.
      if (!std::isfinite(value.as_float())) return json::Value(nullptr);
      return json::Value(value.as_float());
    case Value::Kind::String:
      return json::Value(value.as_string());
    case Value::Kind::Sequence: {
      json::Value out = json::Value::array();
      auto& items = out.get_ref<json::Value::array_t&>();
      items.reserve(value.as_sequence().size());
      for (const Value& item : value.as_sequence()) {
        TEV_ASSIGN_OR_RETURN(json::Value converted, to_json_value(item));
        items.push_back(std::move(converted));
      }
      return out;
    }
    case Value::Kind::Mapping:
      return mapping_value(value.as_mapping());
    case Value::Kind::Tagged: {
      const Tagged& tagged = value.as_tagged();
      TEV_ASSIGN_OR_RETURN(json::Value inner, to_json_value(*tagged.value));
      json::Value out = json::Value::object();
      // Appends to the container directly: a single member needs no key search.
      out.get_ref<json::Value::object_t&>().Container::emplace_back(tag_key(tagged), std::move(inner));
      return out;
    }
  }
  // Reached only for a kind outside the switch.
  return json::Value(nullptr);
}

// Only these two Text types are instantiated, so append_json into any other type will not link.
template Result<void, json::JsonError> append_json(std::string&, const Value&);
template Result<void, json::JsonError> append_json(ResultText&, const Value&);

}  // namespace tev::yaml
