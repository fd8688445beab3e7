/*
 * Turns the Mird tool's plain-text output into values: signatures, history entries, local branch
 * names and file metadata maps. Every function splits the output with split_output_lines, trims
 * with Unicode white space, and matches fixed labels with after_label. history is a small
 * line-by-line state machine that builds one CommitInfo at a time and flushes it when the next
 * "Signature" label or the end of output arrives. file_metadata tries the whole output as one JSON
 * value first and falls back to key/value lines only when that parse fails.
 */
#include "core/mird_output.h"

#include "core/json_write.h"
#include "core/mird_events.h"
#include "core/output_lines.h"
#include "core/text.h"

namespace tev::mird_output {
namespace {

// Trims Unicode white space, not only ASCII, so every label match and value below sees the same
// trimming.
std::string_view trim(std::string_view s) { return text::trim_unicode_whitespace(s); }

// The text after the first label that `line` begins with.
std::optional<std::string_view> after_label(std::string_view line, std::initializer_list<std::string_view> labels) {
  for (std::string_view label : labels) {
    if (line.starts_with(label)) return line.substr(label.size());
  }
  return std::nullopt;
}

// When there is no colon, find returns npos and npos + 1 wraps to 0, so the whole trimmed line
// comes back; callers only pass lines that matched a label ending in a colon.
std::string after_first_colon(std::string_view line) {
  return std::string(trim(line.substr(line.find(':') + 1)));
}

}  // namespace

std::string commit_signature(std::string_view output) {
  // Lines are not trimmed here, so an indented "Signature:" line does not match; history_signature
  // trims first and would match it.
  for (std::string_view line : split_output_lines(output)) {
    if (auto rest = after_label(line, {"Signature :", "Signature:"})) return std::string(trim(*rest));
  }
  const auto lines = split_output_lines(output);
  if (!lines.empty()) {
    constexpr std::string_view kCreated = "Created revision ";
    const std::string_view first = trim(lines.front());
    if (first.starts_with(kCreated)) {
      std::string_view rest = first.substr(kCreated.size());
      // The first word: skip leading white space, stop at the next white space.
      size_t pos = 0;
      size_t word_start = std::string_view::npos;
      // decode_utf8 advances pos past one code point, so multi-byte white space is recognised. For
      // example, "Created revision  ab12 on main" gives "ab12", and "Created revision ab12" with
      // no trailing space is handled after the loop.
      while (pos < rest.size()) {
        const size_t at = pos;
        const char32_t c = text::decode_utf8(rest, pos);
        if (text::is_unicode_whitespace(c)) {
          if (word_start != std::string_view::npos) return std::string(rest.substr(word_start, at - word_start));
        } else if (word_start == std::string_view::npos) {
          word_start = at;
        }
      }
      if (word_start != std::string_view::npos) return std::string(rest.substr(word_start));
    }
  }
  // Neither form matched, so the output is returned whole as the signature.
  return std::string(output);
}

std::optional<std::string> history_signature(std::string_view output) {
  for (std::string_view raw : split_output_lines(output)) {
    if (auto rest = after_label(trim(raw), {"Signature :", "Signature:"})) return std::string(trim(*rest));
  }
  return std::nullopt;
}

std::vector<CommitInfo> history(std::string_view output) {
  std::vector<CommitInfo> entries;
  CommitInfo current;
  bool in_message = false;
  // Entries without an id are dropped, so lines that come before the first "Signature" label never
  // produce an entry.
  auto flush = [&] {
    if (current.id.empty()) return;
    entries.push_back(std::move(current));
    current = CommitInfo{};
  };
  for (std::string_view raw : split_output_lines(output)) {
    const std::string_view line = trim(raw);
    if (auto rest = after_label(line, {"Signature :", "Signature:"})) {
      flush();
      current.id = std::string(trim(*rest));
      in_message = false;
    } else if (after_label(line, {"Date      :", "Date:"})) {
      current.timestamp = after_first_colon(line);
      in_message = true;
    } else if (after_label(line, {"Creator   :", "Creator:"})) {
      current.author = after_first_colon(line);
      in_message = false;
    } else if (after_label(line, {"Revision  :", "Revision:", "Branch    :", "Branch:", "Committer :", "Committer:"})) {
      in_message = false;
    } else if (in_message && !line.empty() && line != "Commit succeeded") {
      if (!current.message.empty()) current.message += '\n';
      current.message += line;
    } else {
      in_message = false;
    }
  }
  // Flushing after the loop keeps the last entry, since no further "Signature" label arrives to
  // flush it.
  flush();
  return entries;
}

std::vector<std::string> local_branches(std::string_view output) {
  std::vector<std::string> names;
  bool local = false;
  for (std::string_view raw : split_output_lines(output)) {
    std::string_view line = trim(raw);
    // Names are collected only between a "Local branches" heading and a "Remote branches" heading.
    // Without the first heading, the result is empty.
    if (line.starts_with("Local branches")) {
      local = true;
    } else if (line.starts_with("Remote branches")) {
      local = false;
    } else if (local && !line.empty()) {
      // The current branch's marker is removed, so "* main" becomes "main".
      if (line.starts_with("* ")) line.remove_prefix(2);
      names.emplace_back(line);
    }
  }
  return names;
}

std::string revert_signature(std::string_view output) {
  constexpr std::string_view kCreated = "Created revert revision ";
  // The prefix must start the output itself; the runner has already trimmed it.
  if (output.starts_with(kCreated)) return std::string(output.substr(kCreated.size()));
  return std::string(output);
}

std::optional<FileMetadata> file_metadata(std::string_view output) {
  const std::string_view trimmed = trim(output);
  if (trimmed.empty() || trimmed == "null") return std::nullopt;
  FileMetadata map;
  // The whole output is parsed as one JSON value. When that succeeds, the key/value fallback below
  // is never reached.
  auto whole = parse_json_line(output);
  if (whole) {
    if (!whole->is_object()) return map;
    for (const auto& [key, value] : whole->items()) {
      if (value.is_null()) continue;
      if (value.is_boolean()) {
        map[key] = value.get<bool>() ? "true" : "false";
      } else if (value.is_string()) {
        map[key] = value.get<std::string>();
      } else {
        // Numbers, arrays and objects are stored as their written JSON text. Null members are
        // skipped, so they are absent from the map.
        map[key] = json::write(value);
      }
    }
    return map;
  }
  for (std::string_view raw : split_output_lines(output)) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    // An '=' anywhere in the line wins over a colon. For example, "a: b=c" gives the key "a: b"
    // and the value "c", while "owner: me" gives "owner" and "me".
    size_t separator = line.find('=');
    if (separator == std::string_view::npos) separator = line.find(':');
    if (separator == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, separator));
    if (key.empty()) continue;
    map[std::string(key)] = std::string(trim(line.substr(separator + 1)));
  }
  return map;
}

}  // namespace tev::mird_output
