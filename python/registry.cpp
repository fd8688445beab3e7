/*
 * Declares each Python-visible function of the native module as one FunctionSpec row holding its
 * Python name, its parameters with kinds, a count, either a body taking Args or a no-argument
 * function, and an optional doc text. module.cpp walks this table once, installing row i through
 * trampoline slot i and appending its name to __all__. Each trampoline then looks the row up again
 * by that same index on every call, so a row's position identifies its function for the whole
 * process.
 */
#include "python/registry.h"

#include "python/functions.h"

namespace tev::py {
namespace {
// Aliases for the ParamKind values named in the rows below. In the bodies shown, an OptionalText
// parameter is read with args.optional_text(i), an OptionalU64 with args.optional_u64(i) and a
// Text one with args.text(i).
constexpr ParamKind kText = ParamKind::Text;
constexpr ParamKind kOptionalText = ParamKind::OptionalText;
constexpr ParamKind kBytes = ParamKind::Bytes;
constexpr ParamKind kU64 = ParamKind::U64;
constexpr ParamKind kOptionalU64 = ParamKind::OptionalU64;

// Only uri_format and ingest_media pass a doc constant as their last field; module.cpp builds
// every function's docstring with doc_text(spec), whether or not the row has one.
constexpr const char* kUriFormatDoc = "Format a TevUri from components into a tev:// URI string.";

// Adjacent literals join into one string, so the embedded \n sequences give a multi-line
// docstring.
constexpr const char* kIngestMediaDoc =
    "Ingest raw media bytes into the content-addressed storage engine.\n"
    "\n"
    "1. Releases the GIL before entering the async runtime (prevents deadlocks\n"
    "   in multi-threaded web servers).\n"
    "2. All storage logic runs in the native engine; no I/O is done in Python.\n"
    "3. Returns the `blake3:<hex>` content hash.\n"
    "\n"
    "Args:\n"
    "    data: Raw bytes of the media asset (image, audio, mesh, etc.).\n"
    "    format: File extension without a leading dot (e.g. \"png\", \"jpg\", \"wav\", \"glb\").\n"
    "\n"
    "Returns:\n"
    "    The content-addressed hash string `blake3:<hex>`.";
}  // namespace

// The table is a function-local static, initialised once even under concurrent first calls and
// never freed, so the returned reference stays valid for the process. module.cpp reads it while
// building the module and again inside every trampoline call. Its 62 rows must stay within
// module.cpp's kMaxFunctions trampoline slots (64), because slot i is taken for row i.
const std::vector<FunctionSpec>& registry() {
  // Row layout is name, parameters, count, body, no-argument function, doc. The count equals the
  // number of leading non-optional parameters: uri_new lists four with fragment optional, so 3,
  // and presign_representation lists eight with the last five optional, so 3. Rows with no body
  // have no parameters, count 0 and a function in the fifth field, installed as METH_NOARGS. A
  // parameter's position is the index its body reads: presign_representation reads ttl_seconds as
  // optional_u64(5) and bearer_token as optional_text(7), so reordering a list breaks its body.
  static const std::vector<FunctionSpec> table = {
      {"parse_uri", {{"uri_str", kText}}, 1, parse_uri},
      {"uri_new", {{"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"fragment", kOptionalText}}, 3, uri_new},
      {"uri_identity", {{"uri_str", kText}}, 1, uri_identity},
      {"uri_manifest_path", {{"uri_str", kText}}, 1, uri_manifest_path},
      {"uri_format", {{"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"fragment", kOptionalText}}, 3, uri_format, nullptr, kUriFormatDoc},
      {"entity_type_parse", {{"s", kText}}, 1, entity_type_parse},
      {"entity_type_directory_name", {{"entity_type", kText}}, 1, entity_type_directory_name},
      {"entity_type_list", {{"base_path", kText}, {"repository", kText}}, 2, entity_type_list},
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
      {"repo_init", {{"base_path", kText}, {"repository", kText}}, 2, repo_init},
      {"repo_open", {{"base_path", kText}, {"repository", kText}}, 2, repo_open},
      {"repo_create_entity", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"name", kText}, {"author", kText}}, 6, repo_create_entity},
      {"repo_read_manifest", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}}, 4, repo_read_manifest},
      {"repo_read_manifest_at_ref", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"reference", kText}}, 5, repo_read_manifest_at_ref},
      {"repo_write_manifest", {{"base_path", kText}, {"repository", kText}, {"manifest_json", kText}}, 3, repo_write_manifest},
      {"repo_commit_manifest", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"message", kText}, {"author", kText}, {"changes_json", kText}}, 7, repo_commit_manifest},
      {"repo_delete_entity", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"author", kText}}, 5, repo_delete_entity},
      {"repo_history", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}, {"entity_id", kText}, {"limit", kU64}}, 5, repo_history},
      {"repo_list_entities", {{"base_path", kText}, {"repository", kText}, {"entity_type", kText}}, 3, repo_list_entities},
      {"repo_create_branch", {{"base_path", kText}, {"repository", kText}, {"name", kText}}, 3, repo_create_branch},
      {"repo_switch_branch", {{"base_path", kText}, {"repository", kText}, {"name", kText}}, 3, repo_switch_branch},
      {"repo_list_branches", {{"base_path", kText}, {"repository", kText}}, 2, repo_list_branches},
      {"repo_head_hash", {{"base_path", kText}, {"repository", kText}}, 2, repo_head_hash},
      {"repo_revert_commit", {{"base_path", kText}, {"repository", kText}, {"commit_hash", kText}, {"author", kText}}, 4, repo_revert_commit},
      {"repo_add_remote", {{"base_path", kText}, {"repository", kText}, {"name", kText}, {"url", kText}}, 4, repo_add_remote},
      {"repo_remove_remote", {{"base_path", kText}, {"repository", kText}, {"name", kText}}, 3, repo_remove_remote},
      {"repo_list_remotes", {{"base_path", kText}, {"repository", kText}}, 2, repo_list_remotes},
      {"repo_push", {{"base_path", kText}, {"repository", kText}, {"remote", kOptionalText}, {"branch", kOptionalText}}, 2, repo_push},
      {"repo_pull", {{"base_path", kText}, {"repository", kText}, {"remote", kOptionalText}, {"branch", kOptionalText}}, 2, repo_pull},
      {"resolve", {{"uri_str", kText}, {"repo_base_path", kText}}, 2, resolve},
      {"resolve_with_options", {{"uri_str", kText}, {"repo_base_path", kText}, {"branch", kOptionalText}, {"commit", kOptionalText}, {"path", kOptionalText}, {"source", kOptionalText}}, 2, resolve_with_options},
      {"resolve_query", {{"uri_str", kText}, {"repo_base_path", kText}, {"path", kText}}, 3, resolve_query},
      {"presign_representation", {{"uri", kText}, {"representation", kText}, {"repo_base_path", kText}, {"branch", kOptionalText}, {"commit", kOptionalText}, {"ttl_seconds", kOptionalU64}, {"http_url", kOptionalText}, {"bearer_token", kOptionalText}}, 3, presign_representation},
      {"list_repositories", {{"repo_base_path", kText}}, 1, list_repositories},
      {"manifest_schema_json", {}, 0, nullptr, manifest_schema_json},
      {"commit_schema_json", {}, 0, nullptr, commit_schema_json},
      {"validate_manifest", {{"json_str", kText}}, 1, validate_manifest},
      {"validate_commit", {{"json_str", kText}}, 1, validate_commit},
      {"merge_merge", {{"schema_json", kText}, {"base", kText}, {"current", kText}, {"proposed", kText}}, 4, merge_merge},
      {"merge_diff", {{"schema_json", kText}, {"base", kText}, {"candidate", kText}}, 3, merge_diff},
      {"storage_config", {}, 0, nullptr, storage_config},
      {"ingest_media", {{"data", kBytes}, {"format", kText}}, 2, ingest_media, nullptr, kIngestMediaDoc},
      {"mird_clone", {{"url", kText}, {"dest_path", kText}}, 2, mird_clone},
      {"version", {}, 0, nullptr, version},
  };
  return table;
}

}  // namespace tev::py
