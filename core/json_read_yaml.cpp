// Free-form values (manifest properties, references, metadata) are held as YAML values;
// reading them from JSON text straight into that form builds each member once, where a
// JSON tree in between would allocate every member and string twice.
#include "core/json_read.h"
#include "core/json_read_scratch.h"
#include "core/yaml_value.h"

#include <iterator>
#include <memory>
#include <optional>

namespace tev::json {
namespace {

JsonError repeated(std::string_view key) { return content_error(duplicate_entry(key)); }

}  // namespace

Result<yaml::Value, JsonError> Reader::yaml_value() {
  yaml::Value out;
  TEV_TRY(yaml_value_into(out));
  return out;
}

Result<void, JsonError> Reader::yaml_value(yaml::Value& out) { return yaml_value_into(out); }

Result<void, JsonError> Reader::yaml_value_into(yaml::Value& out) {
  // Everything is set in place: the slot is a fresh null, so nothing is moved or reset.
  struct Build {
    Reader& reader;
    yaml::Value& out;
    Result<void, JsonError> string() { return reader.string_body(out.data.emplace<CallText>()); }
    Result<void, JsonError> array() { return reader.yaml_array_into(out); }
    Result<void, JsonError> object() { return reader.yaml_object_into(out); }
    void boolean(bool value) { out.data.emplace<bool>(value); }
    Result<void, JsonError> number(bool positive) { return reader.yaml_number_into(out, positive); }
  };
  return free_value(Build{*this, out});
}

Reader::YamlScratch& Reader::yaml_scratch() {
  if (!yaml_scratch_) yaml_scratch_ = std::make_unique<YamlScratch>();
  return *yaml_scratch_;
}

Result<void, JsonError> Reader::yaml_array_into(yaml::Value& out) {
  // The level's buffer stays put while deeper levels fill their own.
  yaml::Sequence& items = YamlScratch::level(yaml_scratch().items, static_cast<size_t>(127 - remaining_depth_));
  items.clear();
  bool first = true;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
    if (!more) break;
    items.emplace_back();
    TEV_TRY(yaml_value_into(items.back()));
  }
  out.data.emplace<yaml::Sequence>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  items.clear();
  return {};
}

// Up to kScanned members are gathered in the level's buffer, where a scan finds repeated
// keys; a wider object moves into a mapping of its own, whose index takes over.
Result<void, JsonError> Reader::yaml_object_into(yaml::Value& out) {
  constexpr size_t kScanned = 15;
  yaml::Mapping::Entries& entries =
      YamlScratch::level(yaml_scratch().entries, static_cast<size_t>(127 - remaining_depth_));
  entries.clear();
  std::optional<yaml::Mapping> wide;
  bool first = true;
  CallText key;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
    if (!more) break;
    if (!wide && entries.size() == kScanned) {
      wide.emplace(yaml::Mapping::Entries(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())));
      entries.clear();
    }
    yaml::Value* slot = nullptr;
    if (wide) {
      yaml::Value name(std::in_place_type<CallText>, std::move(key));
      slot = wide->insert_key(std::move(name));
      // The key is left untouched when it is repeated.
      if (slot == nullptr) return fail(repeated(name.as_string()));
    } else {
      // Every key read from JSON is a string, so the scan compares texts.
      for (const auto& entry : entries)
        if (entry.first.as_string() == key) return fail(repeated(key));
      slot = &entries.emplace_back(yaml::Value(std::in_place_type<CallText>, std::move(key)), yaml::Value()).second;
    }
    TEV_TRY(colon());
    TEV_TRY(yaml_value_into(*slot));
  }
  if (wide) {
    out.data.emplace<yaml::Mapping>(std::move(*wide));
  } else {
    out.data.emplace<yaml::Mapping>(
        yaml::Mapping::Entries(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())));
    entries.clear();
  }
  return {};
}

}  // namespace tev::json
