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
      {"parse_manifest", {{"yaml_str", kText}}, 1, parse_manifest},
      {"manifest_new", {{"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"name", kText}}, 4, manifest_new},
      {"manifest_to_yaml", {{"json_str", kText}}, 1, manifest_to_yaml},
      {"manifest_from_yaml", {{"yaml_str", kText}}, 1, manifest_from_yaml},
      {"manifest_content_hash", {{"json_str", kText}}, 1, manifest_content_hash},
      {"manifest_set_property", {{"json_str", kText}, {"key", kText}, {"value", kText}}, 3, manifest_set_property},
      {"manifest_add_reference", {{"json_str", kText}, {"key", kText}, {"value", kText}}, 3, manifest_add_reference},
      {"manifest_set_representation", {{"json_str", kText}, {"key", kText}, {"hash", kText}, {"format", kText}, {"uri", kOptionalText}, {"tier", kOptionalText}}, 4, manifest_set_representation},
      {"manifest_bump_version", {{"json_str", kText}}, 1, manifest_bump_version},
      {"content_hash_from_bytes", {{"data", kBytes}}, 1, content_hash_from_bytes},
      {"content_hash_from_string", {{"s", kText}}, 1, content_hash_from_string},
      {"content_hash_parse", {{"s", kText}}, 1, content_hash_parse},
      {"content_hash_verify", {{"hash_str", kText}, {"data", kBytes}}, 2, content_hash_verify},
      {"content_hash_hex_digest", {{"hash_str", kText}}, 1, content_hash_hex_digest},
      {"change_set", {{"path", kText}, {"new_value", kText}, {"old_value", kOptionalText}}, 2, change_set},
      {"change_delete", {{"path", kText}, {"old_value", kText}}, 2, change_delete},
      {"change_append", {{"path", kText}, {"new_value", kText}}, 2, change_append},
      {"commit_new", {{"author", kText}, {"message", kText}, {"manifest_hash", kText}, {"changes_json", kText}, {"parent", kOptionalText}}, 4, commit_new},
      {"commit_verify_id", {{"json_str", kText}}, 1, commit_verify_id},
      {"manifest_schema_json", {}, 0, nullptr, manifest_schema_json},
      {"commit_schema_json", {}, 0, nullptr, commit_schema_json},
      {"validate_manifest", {{"json_str", kText}}, 1, validate_manifest},
      {"validate_commit", {{"json_str", kText}}, 1, validate_commit},
      {"merge_merge", {{"schema_json", kText}, {"base", kText}, {"current", kText}, {"proposed", kText}}, 4, merge_merge},
      {"merge_diff", {{"schema_json", kText}, {"base", kText}, {"candidate", kText}}, 3, merge_diff},
      {"version", {}, 0, nullptr, version},
  };
  return table;
}

}  // namespace tev::py
