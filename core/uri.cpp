#include "core/uri.h"

#include <vector>

#include "core/json_write.h"
#include "core/text.h"

namespace tev {
namespace {

constexpr std::string_view kTevScheme = "tev://";
constexpr std::string_view kQelScheme = "qel://";

bool starts_with_scheme(std::string_view s) { return s.starts_with(kTevScheme) || s.starts_with(kQelScheme); }

TevError traversal_error(std::string_view uri_text) {
  return TevError::invalid_uri(std::string(uri_text), "path components must not be empty, '.', '..' or contain NUL");
}

}  // namespace

TevResult<TevUri> TevUri::from_str(std::string_view input) {
  std::string_view trimmed = text::trim_unicode_whitespace(input);
  // Any other scheme is refused, but text without "://" is read as a bare path.
  if (trimmed.find("://") != std::string_view::npos && !starts_with_scheme(trimmed)) {
    return fail(TevError::invalid_uri(std::string(trimmed), "unsupported URI scheme; expected tev://"));
  }
  // Both schemes are six bytes long, so one length strips either.
  std::string_view rest = starts_with_scheme(trimmed) ? trimmed.substr(kTevScheme.size()) : trimmed;
  std::optional<std::string> fragment;
  // Everything after the first '#' is the fragment, and a blank fragment counts as absent.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view tail = text::trim_unicode_whitespace(rest.substr(hash + 1));
    if (!tail.empty()) fragment = std::string(tail);
    rest = rest.substr(0, hash);
  }
  std::vector<std::string_view> segments;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // Empty segments are dropped, so repo//docs/x reads the same as repo/docs/x.
    if (!segment.empty()) segments.push_back(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (segments.size() < 3) {
    return fail(TevError::invalid_uri(
        std::string(trimmed),
        "expected at least 3 path segments (repository/entity_type/entity_id), got " + std::to_string(segments.size())));
  }
  std::string id(segments[2]);
  for (size_t i = 3; i < segments.size(); ++i) {
    id += '/';
    id += segments[i];
  }
  // The entity type is wrapped without being checked.
  return TevUri{std::string(segments[0]), EntityType(std::string(segments[1])), std::move(id), std::move(fragment)};
}

std::string TevUri::identity() const {
  std::string out(kTevScheme);
  out += repository;
  out += '/';
  out += entity_type.name();
  out += '/';
  out += entity_id;
  return out;
}

std::string TevUri::to_string() const {
  std::string out = identity();
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string TevUri::manifest_path() const {
  // The world type maps to the repository file whatever its id is.
  if (entity_type.name() == "world") return "repository.yaml";
  return entity_type.name() + "/" + entity_id + ".yaml";
}

TevResult<void> check_path_component(std::string_view uri_text, std::string_view component) {
  if (component.empty() || component == "." || component == ".." ||
      component.find('/') != std::string_view::npos || component.find('\0') != std::string_view::npos) {
    return fail(traversal_error(uri_text));
  }
  return {};
}

TevResult<std::string> TevUri::checked_manifest_path() const {
  std::string shown = to_string();
  TEV_TRY(check_path_component(shown, repository));
  // For world, only the repository is checked, because manifest_path then ignores both type and
  // id.
  if (entity_type.name() != "world") {
    TEV_TRY(check_path_component(shown, entity_type.name()));
    std::string_view rest = entity_id;
    if (rest.empty()) return fail(traversal_error(shown));
    while (true) {
      size_t slash = rest.find('/');
      // Each slash-separated part of the id is checked on its own, so both a/../b and a//b fail.
      TEV_TRY(check_path_component(shown, rest.substr(0, slash)));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  return manifest_path();
}

std::string TevUri::to_json() const {
  std::string out = "{\"repository\":";
  json::append_string(out, repository);
  out += ",\"entity_type\":";
  json::append_string(out, entity_type.name());
  out += ",\"entity_id\":";
  json::append_string(out, entity_id);
  // Keys are always written in this order, and an absent fragment is written as null.
  out += ",\"fragment\":";
  if (fragment) {
    json::append_string(out, *fragment);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

bool has_supported_scheme(std::string_view text) { return starts_with_scheme(text::trim_unicode_whitespace(text)); }

}  // namespace tev
