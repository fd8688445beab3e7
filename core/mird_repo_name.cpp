#include "core/mird_repo_name.h"

#include <vector>

#include "core/file_io.h"
#include "core/libyaml_parser.h"
#include "core/path_parts.h"
#include "core/text.h"

namespace tev {
namespace {

// A null tag means the scalar is untagged. "!" is the non-specific tag, which also resolves to a
// string.
bool is_string_tag(const unsigned char* tag) {
  if (tag == nullptr) return true;
  const std::string_view text(reinterpret_cast<const char*>(tag));
  return text == "!" || text == "tag:yaml.org,2002:str";
}

// Only ASCII letters, digits, '-' and '_' are allowed; any other byte, including UTF-8 bytes,
// fails. An empty name fails too.
bool is_name_text(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> yaml_top_level_id(std::string_view yaml) {
  LibyamlParser parser(yaml);
  // One frame per open collection: for mappings, whether the next node is a key.
  struct Frame {
    bool mapping;
    bool expect_key;
  };
  std::vector<Frame> stack;
  std::optional<std::string> id;
  bool id_seen = false;
  bool capture_next = false;
  bool root_is_mapping = false;
  int documents = 0;

  while (true) {
    LibyamlEvent parsed;
    yaml_event_t& event = parsed.event;
    // A parse error at any point makes the whole text count as having no id.
    if (!parser.next(event)) return std::nullopt;
    const yaml_event_type_t type = event.type;
    // Whether this event completes a node in the current collection.
    bool completes_node = false;
    // True only while the root mapping is the single open collection, so keys inside nested
    // mappings are never taken for "id".
    const bool top_level = stack.size() == 1 && stack.front().mapping;
    switch (type) {
      case YAML_DOCUMENT_START_EVENT:
        ++documents;
        break;
      case YAML_SCALAR_EVENT: {
        const std::string_view value(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        if (top_level && stack.back().expect_key) {
          if (value == "id") {
            if (id_seen) return std::nullopt;
            id_seen = true;
            capture_next = true;
          }
        } else if (top_level && capture_next) {
          // Only "tev://…" texts matter, and untagged they always resolve to strings.
          if (is_string_tag(event.data.scalar.tag)) id = std::string(value);
          capture_next = false;
        }
        completes_node = true;
        break;
      }
      case YAML_ALIAS_EVENT:
        // An alias used as the id's value clears capture, so that id stays absent.
        if (top_level && !stack.back().expect_key) capture_next = false;
        completes_node = true;
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        // A sequence or mapping as the id's value also clears capture. The new frame starts out
        // expecting a key.
        if (top_level && !stack.back().expect_key) capture_next = false;
        if (stack.empty()) root_is_mapping = type == YAML_MAPPING_START_EVENT;
        stack.push_back({type == YAML_MAPPING_START_EVENT, true});
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        stack.pop_back();
        completes_node = true;
        break;
      default:
        break;
    }
    // Start events do not toggle; the matching end event completes the node in the parent. For
    // example, in {id: x, k: [1]} the key "id" flips the root to value mode, "x" flips it back,
    // and the sequence end flips it again after "k".
    if (completes_node && !stack.empty() && stack.back().mapping) stack.back().expect_key = !stack.back().expect_key;
    if (type == YAML_STREAM_END_EVENT) break;
  }
  // Counting documents lets text with two documents fail, even when the first one holds a valid
  // id.
  if (documents > 1 || !root_is_mapping) return std::nullopt;
  return id;
}

std::string server_repository_name(const std::filesystem::path& root) {
  if (auto text = file_io::read_file(root / "repository.yaml"); text && text::is_valid_utf8(*text)) {
    if (auto id = yaml_top_level_id(*text); id && id->starts_with("tev://")) {
      std::string_view rest = std::string_view(*id).substr(6);
      rest = rest.substr(0, rest.find('/'));
      if (is_name_text(rest)) return std::string(rest);
    }
  }
  std::string_view name = "tev-repo";
  const auto last = path_parts::last_name(root);
  if (last) name = *last;
  while (!name.empty() && (name.front() == '.' || name.front() == '_')) name.remove_prefix(1);
  if (is_name_text(name)) return std::string(name);
  return "tev-repo";
}

}  // namespace tev

