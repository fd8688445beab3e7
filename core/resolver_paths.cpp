/*
 * Turns manifest values and representation URIs into repository paths. URIs are gathered from
 * nested YAML values. A representation's relative URI is joined under the entity's type name and
 * id, then flattened into a slash-separated path. An external URI yields an empty optional, while
 * an absolute URI or one with a ".." component is an error.
 */
#include "core/resolver.h"
#include "core/text.h"

namespace tev {

void Resolver::extract_uris_from_yaml_value(const yaml::Value& value, std::vector<std::string>& out) {
  switch (value.kind()) {
    case yaml::Value::Kind::String: {
      if (!has_supported_scheme(value.as_string())) return;
      // Only strings with a supported scheme that also parse are kept, stored as the parsed URI
      // re-serialized rather than as written.
      if (auto uri = TevUri::from_str(value.as_string())) out.push_back(uri->to_string());
      return;
    }
    case yaml::Value::Kind::Sequence:
      for (const yaml::Value& item : value.as_sequence()) extract_uris_from_yaml_value(item, out);
      return;
    case yaml::Value::Kind::Mapping:
      // Only mapping values are searched; keys never contribute URIs.
      for (const auto& [key, item] : value.as_mapping()) extract_uris_from_yaml_value(item, out);
      return;
    default:
      return;
  }
}

TevResult<std::optional<std::string>> Resolver::resolve_representation_path(const TevUri& uri,
                                                                            std::string_view representation_uri) {
  // Any text containing "://" counts as external and gives an empty optional, not an error.
  if (representation_uri.find("://") != std::string_view::npos) return std::optional<std::string>();
  const std::string shown(representation_uri);
  if (representation_uri.starts_with('/')) {
    return fail(TevError::invalid_query_path("representation URI must be relative for provenance lookup: " + shown));
  }
  std::filesystem::path joined = std::filesystem::path(uri.entity_type.name()) / uri.entity_id;
  std::string_view rest = representation_uri;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    // ".." is refused per component, so "a/../b" fails even though it would stay under the
    // entity's directory.
    if (component == "..") {
      return fail(TevError::invalid_query_path("unsafe representation URI for provenance lookup: " + shown));
    }
    // Empty and "." components vanish: type "shot", id "7" and "img//./x.png" join to
    // shot/7/img/x.png.
    if (!component.empty() && component != ".") joined /= std::string(component);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::optional<std::string>(path_to_mird_path(joined));
}

std::string Resolver::path_to_mird_path(const std::filesystem::path& path) {
  std::string out;
  for (const std::filesystem::path& part : path) {
    // Root, empty, "." and ".." parts are dropped, so an absolute path still yields a relative
    // slash-joined one.
    if (part.empty() || part == "." || part == ".." || part.has_root_directory()) continue;
    if (!out.empty()) out += '/';
    out += text::lossy_utf8(part.native());
  }
  return out;
}

}  // namespace tev
