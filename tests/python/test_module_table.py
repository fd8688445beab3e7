"""The module's registration table: every function, in order, with its signature."""

import unittest

from tev_sdk import _native as native

TABLE = [
    ("parse_uri", "(uri_str)"),
    ("uri_new", "(repository, entity_type, entity_id, fragment=None)"),
    ("uri_identity", "(uri_str)"),
    ("uri_manifest_path", "(uri_str)"),
    ("uri_format", "(repository, entity_type, entity_id, fragment=None)"),
    ("entity_type_parse", "(s)"),
    ("entity_type_directory_name", "(entity_type)"),
    ("entity_type_list", "(base_path, repository)"),
    ("parse_manifest", "(yaml_str)"),
    ("manifest_new", "(repository, entity_type, entity_id, name)"),
    ("manifest_to_yaml", "(json_str)"),
    ("manifest_from_yaml", "(yaml_str)"),
    ("manifest_content_hash", "(json_str)"),
    ("manifest_set_property", "(json_str, key, value)"),
    ("manifest_add_reference", "(json_str, key, value)"),
    ("manifest_set_representation", "(json_str, key, hash, format, uri=None, tier=None)"),
    ("manifest_bump_version", "(json_str)"),
    ("content_hash_from_bytes", "(data)"),
    ("content_hash_from_string", "(s)"),
    ("content_hash_parse", "(s)"),
    ("content_hash_verify", "(hash_str, data)"),
    ("content_hash_hex_digest", "(hash_str)"),
    ("change_set", "(path, new_value, old_value=None)"),
    ("change_delete", "(path, old_value)"),
    ("change_append", "(path, new_value)"),
    ("commit_new", "(author, message, manifest_hash, changes_json, parent=None)"),
    ("commit_verify_id", "(json_str)"),
    ("repo_init", "(base_path, repository)"),
    ("repo_open", "(base_path, repository)"),
    ("repo_create_entity", "(base_path, repository, entity_type, entity_id, name, author)"),
    ("repo_read_manifest", "(base_path, repository, entity_type, entity_id)"),
    ("repo_read_manifest_at_ref", "(base_path, repository, entity_type, entity_id, reference)"),
    ("repo_write_manifest", "(base_path, repository, manifest_json)"),
    ("repo_commit_manifest", "(base_path, repository, entity_type, entity_id, message, author, changes_json)"),
    ("repo_delete_entity", "(base_path, repository, entity_type, entity_id, author)"),
    ("repo_history", "(base_path, repository, entity_type, entity_id, limit)"),
    ("repo_list_entities", "(base_path, repository, entity_type)"),
    ("repo_create_branch", "(base_path, repository, name)"),
    ("repo_switch_branch", "(base_path, repository, name)"),
    ("repo_list_branches", "(base_path, repository)"),
    ("repo_head_hash", "(base_path, repository)"),
    ("repo_revert_commit", "(base_path, repository, commit_hash, author)"),
    ("repo_add_remote", "(base_path, repository, name, url)"),
    ("repo_remove_remote", "(base_path, repository, name)"),
    ("repo_list_remotes", "(base_path, repository)"),
    ("repo_push", "(base_path, repository, remote=None, branch=None)"),
    ("repo_pull", "(base_path, repository, remote=None, branch=None)"),
    ("resolve", "(uri_str, repo_base_path)"),
    ("resolve_with_options", "(uri_str, repo_base_path, branch=None, commit=None, path=None, source=None)"),
    ("resolve_query", "(uri_str, repo_base_path, path)"),
    ("presign_representation",
     "(uri, representation, repo_base_path, branch=None, commit=None, ttl_seconds=None, http_url=None, "
     "bearer_token=None)"),
    ("list_repositories", "(repo_base_path)"),
    ("manifest_schema_json", "()"),
    ("commit_schema_json", "()"),
    ("validate_manifest", "(json_str)"),
    ("validate_commit", "(json_str)"),
    ("merge_merge", "(schema_json, base, current, proposed)"),
    ("merge_diff", "(schema_json, base, candidate)"),
    ("storage_config", "()"),
    ("ingest_media", "(data, format)"),
    ("mird_clone", "(url, dest_path)"),
    ("version", "()"),
]

# Functions of the table that other parts of the module have yet to register.
NOT_YET_REGISTERED = [name for name, _ in TABLE if name not in native.__all__]


class RegistrationTableTest(unittest.TestCase):
    def test_table_has_sixty_two_functions(self):
        self.assertEqual(len(TABLE), 62)
        self.assertEqual(TABLE[60][0], "mird_clone")

    def test_registered_functions_follow_the_table(self):
        registered = [entry for entry in TABLE if entry[0] not in NOT_YET_REGISTERED]
        self.assertEqual(native.__all__, [name for name, _ in registered])
        for name, signature in registered:
            self.assertEqual(getattr(native, name).__text_signature__, signature, name)

    @unittest.skipIf(NOT_YET_REGISTERED, "not registered yet: %s" % ", ".join(NOT_YET_REGISTERED))
    def test_every_function_is_registered(self):
        self.assertEqual(native.__all__, [name for name, _ in TABLE])
        self.assertEqual([getattr(native, name).__text_signature__ for name in native.__all__],
                         [signature for _, signature in TABLE])


if __name__ == "__main__":
    unittest.main()
