/*
 * Reads line-delimited JSON event output. parse_mird_event_data splits it into lines, parses each
 * with parse_json_line, and returns the data of the one event whose tagName matches; event_string
 * and validate_lower_hex then check members of that data.
 */
#include "core/mird_events.h"

#include "core/json_read.h"
#include "core/output_lines.h"
#include "core/text.h"

namespace tev {

Result<json::Value, std::string> parse_json_line(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return fail(value.error().text());
  return std::move(*value);
}

Result<json::Value, std::string> parse_mird_event_data(std::string_view output, std::string_view tag) {
  std::optional<json::Value> payload;
  for (std::string_view line : split_output_lines(output)) {
    // Blank lines are skipped, but any other line that fails to parse ends the whole read.
    if (text::trim_unicode_whitespace(line).empty()) continue;
    auto value = parse_json_line(line);
    if (!value) return fail("invalid Mird JSON event: " + value.error());
    if (!value->is_object()) continue;
    auto tag_name = value->find("tagName");
    if (tag_name == value->end() || !tag_name->is_string() || tag_name->get_ref<const std::string&>() != tag) {
      continue;
    }
    auto data = value->find("data");
    // A matching event without data is passed over, and a second matching event with data fails
    // instead of one being chosen.
    if (data == value->end()) continue;
    if (payload) return fail("Mird returned multiple " + std::string(tag) + " events");
    payload = *data;
  }
  if (!payload) return fail("Mird returned no " + std::string(tag) + " event");
  return std::move(*payload);
}

Result<std::string, std::string> event_string(const json::Value& data, std::string_view member) {
  if (data.is_object()) {
    auto found = data.find(member);
    // An empty string fails the same way as a missing member.
    if (found != data.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
      return found->get<std::string>();
    }
  }
  return fail("Mird " + std::string(member) + " is missing or is not a string");
}

Result<void, std::string> validate_lower_hex(std::string_view value, size_t bytes, std::string_view description) {
  // The length must be exactly two characters per byte, for example 64 for 32 bytes, and the loop
  // also checks each character.
  bool valid = value.size() == bytes * 2;
  for (char c : value) {
    valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  }
  if (!valid) return fail("Mird returned an invalid " + std::string(description));
  return {};
}

}  // namespace tev
