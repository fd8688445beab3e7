/*
 * Python-facing functions that parse tev URIs and entity types, or build URIs from parts, and
 * return the result as text. Parsing goes through with_parsed_uri, which sends a parse failure to
 * map_error and otherwise formats the URI. Building goes through uri_from_components. An unknown
 * entity type returns null.
 */
#include "core/json_write.h"
#include "core/uri.h"
#include "python/functions.h"

namespace tev::py {
namespace {

// The URI built from components as given: only the entity type is checked.
std::optional<TevUri> uri_from_components(Args& args) {
  // Only the entity type can fail here; the other two texts go into the URI unchecked.
  auto type = parse_entity_type(args.text(1));
  if (!type) return std::nullopt;
  TevUri uri = TevUri::make(std::string(args.text(0)), std::move(*type), std::string(args.text(2)));
  // Argument 3 may be absent, leaving the URI with no fragment.
  uri.fragment = args.optional_text(3);
  return uri;
}

template <class Format>
PyObject* with_parsed_uri(Args& args, Format format) {
  auto uri = TevUri::from_str(args.text(0));
  if (!uri) return map_error(uri.error());
  return text_result(format(*uri));
}

}  // namespace

PyObject* parse_uri(Args& args) {
  return with_parsed_uri(args, [](const TevUri& uri) { return uri.to_json(); });
}

PyObject* uri_identity(Args& args) {
  return with_parsed_uri(args, [](const TevUri& uri) { return uri.identity(); });
}

PyObject* uri_manifest_path(Args& args) {
  return with_parsed_uri(args, [](const TevUri& uri) { return uri.manifest_path(); });
}

PyObject* uri_new(Args& args) {
  auto uri = uri_from_components(args);
  return uri ? text_result(uri->to_json()) : nullptr;
}

PyObject* uri_format(Args& args) {
  auto uri = uri_from_components(args);
  return uri ? text_result(uri->to_string()) : nullptr;
}

PyObject* entity_type_parse(Args& args) {
  auto type = parse_entity_type(args.text(0));
  // The name is returned quoted as a JSON string, while directory_name below is returned bare.
  return type ? text_result(json::quote(type->name())) : nullptr;
}

PyObject* entity_type_directory_name(Args& args) {
  auto type = parse_entity_type(args.text(0));
  return type ? text_result(type->directory_name()) : nullptr;
}

}  // namespace tev::py
