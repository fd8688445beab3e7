#include "python/registry.h"

#include "python/functions.h"

namespace tev::py {
namespace {
constexpr ParamKind kText = ParamKind::Text;
constexpr ParamKind kOptionalText = ParamKind::OptionalText;
constexpr ParamKind kBytes = ParamKind::Bytes;

constexpr const char* kUriFormatDoc = "Format a TevUri from components into a tev:// URI string.";
}  // namespace

const std::vector<FunctionSpec>& registry() {
  static const std::vector<FunctionSpec> table = {
      {"parse_uri", {{"uri_str", kText}}, 1, parse_uri},
      {"uri_new", {{"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"fragment", kOptionalText}}, 3, uri_new},
      {"uri_identity", {{"uri_str", kText}}, 1, uri_identity},
      {"uri_manifest_path", {{"uri_str", kText}}, 1, uri_manifest_path},
      {"uri_format", {{"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"fragment", kOptionalText}}, 3, uri_format, nullptr, kUriFormatDoc},
      {"entity_type_parse", {{"s", kText}}, 1, entity_type_parse},
      {"entity_type_directory_name", {{"entity_type", kText}}, 1, entity_type_directory_name},
      {"content_hash_from_bytes", {{"data", kBytes}}, 1, content_hash_from_bytes},
      {"content_hash_from_string", {{"s", kText}}, 1, content_hash_from_string},
      {"content_hash_parse", {{"s", kText}}, 1, content_hash_parse},
      {"content_hash_verify", {{"hash_str", kText}, {"data", kBytes}}, 2, content_hash_verify},
      {"content_hash_hex_digest", {{"hash_str", kText}}, 1, content_hash_hex_digest},
      {"version", {}, 0, nullptr, version},
  };
  return table;
}

}  // namespace tev::py
