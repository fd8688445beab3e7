#ifndef TEV_PYTHON_FUNCTIONS_H
#define TEV_PYTHON_FUNCTIONS_H

// The bodies of the module functions, one group per source file.

#include "python/frame.h"

namespace tev::py {

// URI and entity-type functions (uri_functions.cpp).
PyObject* parse_uri(Args& args);
PyObject* uri_new(Args& args);
PyObject* uri_identity(Args& args);
PyObject* uri_manifest_path(Args& args);
PyObject* uri_format(Args& args);
PyObject* entity_type_parse(Args& args);
PyObject* entity_type_directory_name(Args& args);

// Manifest functions (manifest_functions.cpp).
PyObject* parse_manifest(Args& args);
PyObject* manifest_new(Args& args);
PyObject* manifest_to_yaml(Args& args);
PyObject* manifest_from_yaml(Args& args);
PyObject* manifest_content_hash(Args& args);
PyObject* manifest_set_property(Args& args);
PyObject* manifest_add_reference(Args& args);
PyObject* manifest_set_representation(Args& args);
PyObject* manifest_bump_version(Args& args);

// Content-hash functions (content_functions.cpp).
PyObject* content_hash_from_bytes(Args& args);
PyObject* content_hash_from_string(Args& args);
PyObject* content_hash_parse(Args& args);
PyObject* content_hash_verify(Args& args);
PyObject* content_hash_hex_digest(Args& args);

// Change and commit functions (commit_functions.cpp).
PyObject* change_set(Args& args);
PyObject* change_delete(Args& args);
PyObject* change_append(Args& args);
PyObject* commit_new(Args& args);
PyObject* commit_verify_id(Args& args);

// Resolution functions (resolve_functions.cpp).
PyObject* resolve(Args& args);
PyObject* resolve_with_options(Args& args);
PyObject* resolve_query(Args& args);
PyObject* list_repositories(Args& args);

// Schema documents and validation (schema_functions.cpp).
PyObject* manifest_schema_json();
PyObject* commit_schema_json();
PyObject* validate_manifest(Args& args);
PyObject* validate_commit(Args& args);

// Merge and diff functions (merge_functions.cpp).
PyObject* merge_merge(Args& args);
PyObject* merge_diff(Args& args);

// Repository creation, entity and commit functions (repo_functions.cpp).
PyObject* repo_init(Args& args);
PyObject* repo_open(Args& args);
PyObject* repo_create_entity(Args& args);
PyObject* repo_commit_manifest(Args& args);
PyObject* repo_delete_entity(Args& args);

// Repository reading and listing functions (repo_read_functions.cpp).
PyObject* entity_type_list(Args& args);
PyObject* repo_read_manifest(Args& args);
PyObject* repo_read_manifest_at_ref(Args& args);
PyObject* repo_write_manifest(Args& args);
PyObject* repo_list_entities(Args& args);

// Version-control functions (vcs_functions.cpp).
PyObject* repo_history(Args& args);
PyObject* repo_create_branch(Args& args);
PyObject* repo_switch_branch(Args& args);
PyObject* repo_list_branches(Args& args);
PyObject* repo_head_hash(Args& args);
PyObject* repo_revert_commit(Args& args);
PyObject* repo_add_remote(Args& args);
PyObject* repo_remove_remote(Args& args);
PyObject* repo_list_remotes(Args& args);
PyObject* repo_push(Args& args);
PyObject* repo_pull(Args& args);
PyObject* mird_clone(Args& args);

// Presigning (presign_functions.cpp).
PyObject* presign_representation(Args& args);

// Media storage functions (storage_functions.cpp).
PyObject* storage_config();
PyObject* ingest_media(Args& args);

// Module information (module.cpp).
PyObject* version();

}  // namespace tev::py

#endif  // TEV_PYTHON_FUNCTIONS_H
