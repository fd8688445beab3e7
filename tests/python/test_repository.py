"""Repository functions from Python: creation, opening, entities, commits, reading, writing
and listing, run against the mird stand-in."""

import json
import os
import unittest

from tev_sdk import _native as native

from mird_standin import SERVER, StandInCase

ENTITY_TYPE_ERROR = ("invalid entity type '{}': must be non-empty and contain only alphanumeric characters, "
                     "underscores, or hyphens (no path separators, dots, or whitespace)")


def missing_tree(name):
    return f"operation requires a local TEV working tree for '{name}'; use 'tev pull {name}' first"


class InitOpenTest(StandInCase):
    def test_init_writes_the_root_manifest_and_records_it(self):
        result = native.repo_init(self.base, "harbor")
        self.assertEqual(result, json.dumps({"root": self.path("harbor"), "repository": "harbor"},
                                            separators=(",", ":")))
        self.assertEqual(self.runs(), [
            ["repository", "create", SERVER + "/harbor", "--id", "default", "--repository",
             self.path(".mird-server", "harbor"), "--non-interactive"],
            ["clone", SERVER + "/harbor", self.path("harbor"), "--non-interactive"],
            ["stage", "--scan", ".", "--non-interactive"],
            ["revision", "commit", "Initialize harbor repository", "--identity", "tev-init", "--non-interactive"],
        ])
        root = json.loads(native.repo_read_manifest(self.base, "harbor", "world", "anything"))
        self.assertEqual(root, {"id": "tev://harbor/world/harbor", "name": "harbor Repository",
                                "entity_type": "world", "version": 0, "properties": {}, "representations": {},
                                "references": {}, "metadata": {"tev": {"default_branch": "main"}}})
        self.assertFalse(os.path.exists(self.path("harbor", "world")))

    def test_init_twice_is_refused_and_changes_nothing(self):
        native.repo_init(self.base, "harbor")
        before = self.read("harbor", "repository.yaml")
        self.runs()
        self.assert_value_error(lambda: native.repo_init(self.base, "harbor"),
                                f"repository already exists at '{self.path('harbor')}'")
        self.assertEqual(self.read("harbor", "repository.yaml"), before)
        self.assertEqual(self.runs(), [])

    def test_roots_and_names(self):
        os.chdir(self.top)
        cases = [
            # label, base_path, repository, root
            ("single component", self.base, "harbor", self.path("harbor")),
            ("base with trailing separator", self.base + "/", "quay", self.path("quay")),
            ("empty base", "", "rel", "rel"),
        ]
        for label, base, repository, root in cases:
            with self.subTest(label):
                self.assertEqual(json.loads(native.repo_init(base, repository)),
                                 {"root": root, "repository": repository})
                self.assertEqual(json.loads(native.repo_open(base, repository)),
                                 {"root": root, "repository": repository})

    def test_repository_names_cannot_leave_the_base(self):
        before = sorted(os.listdir(self.top))
        for name in ["moon/harbor", "slash/", self.path("abs"), "..", ".", "", "../escape", "a\0b"]:
            for call in (lambda: native.repo_init(self.base, name), lambda: native.repo_open(self.base, name),
                         lambda: native.repo_list_entities(self.base, name, "character")):
                with self.subTest(name=name):
                    with self.assertRaises(ValueError) as caught:
                        call()
                    self.assertTrue(str(caught.exception).startswith(f"invalid repository name '{name}'"))
        self.assertEqual(sorted(os.listdir(self.top)), before)
        self.assertEqual(self.runs(), [])

    def test_open_without_a_root_manifest(self):
        os.makedirs(self.path("bare"))
        self.assert_value_error(lambda: native.repo_open(self.base, "bare"), missing_tree("bare"))
        self.assert_value_error(lambda: native.repo_open(self.base, "absent"), missing_tree("absent"))
        self.assertEqual(self.runs(), [])

    def test_failed_clone_leaves_the_root_manifest(self):
        self.faults({"command": "clone", "exit": 1, "stderr": "error: server unreachable"})
        with self.assertRaises(ValueError) as caught:
            native.repo_init(self.base, "harbor")
        self.assertTrue(caught.exception.args[0].startswith(
            f"VCS error: failed to clone mird repository to \"{self.path('harbor')}\": VCS error: "),
            caught.exception.args[0])
        self.assertTrue(os.path.exists(self.path("harbor", "repository.yaml")))
        self.assert_value_error(lambda: native.repo_init(self.base, "harbor"),
                                f"repository already exists at '{self.path('harbor')}'")


class EntityTest(StandInCase):
    def setUp(self):
        super().setUp()
        native.repo_init(self.base, "harbor")
        self.runs()

    def create(self, entity_id="bramble", name="Bramble"):
        return json.loads(native.repo_create_entity(self.base, "harbor", "character", entity_id, name, "ada"))

    def test_create_writes_version_one_and_commits(self):
        created = self.create()
        self.assertEqual(list(created), ["manifest", "commit_hash"])
        self.assertEqual(created["manifest"]["id"], "tev://harbor/character/bramble")
        self.assertEqual(created["manifest"]["version"], 1)
        self.assertEqual(self.runs(), [
            ["stage", "--scan", ".", "--non-interactive"],
            ["revision", "commit", "Create character 'Bramble' (bramble)", "--identity", "ada", "--non-interactive"],
        ])
        self.assertEqual(created["commit_hash"], native.repo_head_hash(self.base, "harbor"))
        self.assertEqual(self.read("harbor", "character", ".entity-type"), "")

    def test_create_existing_entity(self):
        self.create()
        before = self.read("harbor", "character", "bramble.yaml")
        self.runs()
        self.assert_value_error(lambda: self.create(name="Other"),
                                "entity 'bramble' of type 'character' already exists")
        self.assertEqual(self.read("harbor", "character", "bramble.yaml"), before)
        self.assertEqual(self.runs(), [])

    def test_commit_raises_the_version_once_per_call(self):
        self.create()
        head = native.repo_head_hash(self.base, "harbor")
        self.runs()
        first = json.loads(native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m1", "ada", "[]"))
        self.assertEqual(self.runs(), [
            ["history", "1", "--non-interactive"],
            ["stage", "--scan", ".", "--non-interactive"],
            ["revision", "commit", "m1", "--identity", "ada", "--non-interactive"],
        ])
        self.assertEqual(list(first), ["commit", "version"])
        self.assertEqual(first["version"], 2)
        self.assertEqual(first["commit"]["parent"], head)
        self.assertEqual(first["commit"]["changes"], [])
        self.assertTrue(native.commit_verify_id(json.dumps(first["commit"])))
        changes = '[{"path":"name","operation":"set","old_value":"Bramble","new_value":"Bram"},["tags","append"]]'
        second = json.loads(native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m2", "ada",
                                                        changes))
        self.assertEqual(second["version"], 3)
        self.assertEqual(second["commit"]["changes"], [
            {"path": "name", "operation": "set", "old_value": "Bramble", "new_value": "Bram"},
            {"path": "tags", "operation": "append"}])
        self.assertEqual(json.loads(native.repo_read_manifest(self.base, "harbor", "character", "bramble"))["version"],
                         3)

    def test_bad_change_lists_leave_the_file_unchanged(self):
        self.create()
        before = self.read("harbor", "character", "bramble.yaml")
        self.runs()
        for changes in ['{"path":"a","operation":"set"}', '[{"path":"a","operation":"Set"}]',
                        '[{"path":"a","operation":"set","new_value":1}]', '[{"operation":"set"}]', '[] []']:
            with self.subTest(changes=changes):
                with self.assertRaises(ValueError) as caught:
                    native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m", "a", changes)
                self.assertRegex(caught.exception.args[0], r" at line \d+ column \d+$")
                self.assertEqual(self.read("harbor", "character", "bramble.yaml"), before)
        self.assertEqual(self.runs(), [])

    def test_argument_errors_in_order(self):
        self.assert_value_error(
            lambda: native.repo_commit_manifest(self.base, "absent", "bad type", "x", "m", "a", "{"),
            ENTITY_TYPE_ERROR.format("bad type"))
        self.assert_value_error(
            lambda: native.repo_commit_manifest(self.base, "absent", "character", "x", "m", "a", "{"),
            missing_tree("absent"))
        self.assert_value_error(
            lambda: native.repo_commit_manifest(self.base, "harbor", "character", "ghost", "m", "a", "{"),
            "I/O error: No such file or directory (os error 2)")
        for call in (lambda t: native.repo_create_entity(self.base, "absent", t, "x", "X", "a"),
                     lambda t: native.repo_delete_entity(self.base, "absent", t, "x", "a"),
                     lambda t: native.repo_read_manifest(self.base, "absent", t, "x"),
                     lambda t: native.repo_read_manifest_at_ref(self.base, "absent", t, "x", "main"),
                     lambda t: native.repo_list_entities(self.base, "absent", t),
                     lambda t: native.repo_history(self.base, "absent", t, "x", 1)):
            for bad in ["", "a/b", "a\\b", "a.b", "a b"]:
                self.assert_value_error(lambda: call(bad), ENTITY_TYPE_ERROR.format(bad))
        self.assertEqual(self.runs(), [])

    def test_invalid_manifest_is_not_committed(self):
        self.create()
        path = self.path("harbor", "character", "bramble.yaml")
        text = self.read("harbor", "character", "bramble.yaml").replace("entity_type: character",
                                                                       "entity_type: ''")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        self.runs()
        with self.assertRaises(ValueError) as caught:
            native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m", "a", "[]")
        self.assertTrue(caught.exception.args[0].startswith("manifest validation error: "))
        self.assertEqual(self.read("harbor", "character", "bramble.yaml"), text)
        self.assertEqual(self.runs(), [])

    def test_option_like_message_or_author_is_refused_before_anything(self):
        self.create()
        before = self.tree(self.path("harbor"))
        manifest = self.read("harbor", "character", "bramble.yaml")
        self.runs()
        refused = "VCS error: refusing {} '{}': a value beginning with '-' would be read as an option by the mird tool"
        base = self.base
        cases = [
            (lambda: native.repo_commit_manifest(base, "harbor", "character", "bramble", "--amend", "ada", "[]"),
             refused.format("commit message", "--amend")),
            (lambda: native.repo_commit_manifest(base, "harbor", "character", "bramble", "m", "-x", "[]"),
             refused.format("author", "-x")),
            (lambda: native.repo_create_entity(base, "harbor", "prop", "lamp", "Lamp", "--identity"),
             refused.format("author", "--identity")),
            (lambda: native.repo_delete_entity(base, "harbor", "character", "bramble", "-f"),
             refused.format("author", "-f")),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assert_value_error(call, message)
        self.assertEqual(self.runs(), [])
        self.assertEqual(self.tree(self.path("harbor")), before)
        self.assertEqual(self.read("harbor", "character", "bramble.yaml"), manifest)

    def test_failed_commit_leaves_the_raised_version_written(self):
        self.create()
        self.faults({"command": "revision commit", "exit": 1, "stderr": "error: disk full"})
        with self.assertRaises(ValueError) as caught:
            native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m", "a", "[]")
        self.assertTrue(caught.exception.args[0].startswith("VCS error: "), caught.exception.args[0])
        self.assertIn("version: 2", self.read("harbor", "character", "bramble.yaml"))

    def test_delete(self):
        self.create()
        self.runs()
        revision = native.repo_delete_entity(self.base, "harbor", "character", "bramble", "bob")
        self.assertEqual(self.runs(), [
            ["stage", "--scan", ".", "--non-interactive"],
            ["revision", "commit", "Delete character 'bramble'", "--identity", "bob", "--non-interactive"],
        ])
        self.assertEqual(revision, native.repo_head_hash(self.base, "harbor"))
        self.assertFalse(revision.startswith('"'))
        self.assertEqual(native.repo_list_entities(self.base, "harbor", "character"), "[]")
        self.assertTrue(os.path.exists(self.path("harbor", "character", ".entity-type")))
        self.assert_value_error(lambda: native.repo_delete_entity(self.base, "harbor", "character", "bramble", "bob"),
                                "manifest not found: " + self.path("harbor", "character", "bramble.yaml"))

    def test_entity_paths_never_leave_the_root(self):
        before = self.tree()
        for entity_id in ["../../escape", "/tmp/abs", "a/../../b", ".."]:
            with self.subTest(entity_id=entity_id):
                with self.assertRaises(ValueError) as caught:
                    self.create(entity_id=entity_id)
                self.assertTrue(caught.exception.args[0].startswith("invalid TEV URI '"), caught.exception.args[0])
                for call in (lambda: native.repo_read_manifest(self.base, "harbor", "character", entity_id),
                             lambda: native.repo_delete_entity(self.base, "harbor", "character", entity_id, "a")):
                    with self.assertRaises(ValueError) as caught:
                        call()
                    self.assertTrue(caught.exception.args[0].startswith("invalid TEV URI '"))
        manifest = json.loads(native.manifest_new("harbor", "character", "x", "X"))
        for bad_id in ["tev://harbor/character/../../escape", "tev://harbor/../escape"]:
            manifest["id"] = bad_id
            with self.assertRaises(ValueError):
                native.repo_write_manifest(self.base, "harbor", json.dumps(manifest))
        self.assertEqual(self.tree(), before)
        self.assertEqual(self.runs(), [])


class ReadWriteListTest(StandInCase):
    def setUp(self):
        super().setUp()
        native.repo_init(self.base, "harbor")

    def test_read_at_a_reference(self):
        native.repo_create_entity(self.base, "harbor", "character", "bramble", "Bramble", "ada")
        first = native.repo_head_hash(self.base, "harbor")
        native.repo_commit_manifest(self.base, "harbor", "character", "bramble", "m", "ada", "[]")
        self.runs()
        at_first = json.loads(native.repo_read_manifest_at_ref(self.base, "harbor", "character", "bramble", first))
        self.assertEqual(at_first["version"], 1)
        run = self.runs()
        self.assertEqual(run[0][:7], ["file", "write", "--path", "character/bramble.yaml", "--revision", first,
                                      "--output"])
        self.assertEqual(run[0][8:], ["--non-interactive"])
        self.assertEqual(os.listdir(self.tmp), [])
        with self.assertRaises(ValueError) as caught:
            native.repo_read_manifest_at_ref(self.base, "harbor", "character", "ghost", first)
        self.assertTrue(caught.exception.args[0].startswith("VCS error: "))

    def test_write_then_read_and_list(self):
        manifest = json.loads(native.manifest_new("elsewhere", "location", "quay", "Quay"))
        manifest["version"] = 7
        path = native.repo_write_manifest(self.base, "harbor", json.dumps(manifest))
        self.assertEqual(path, self.path("harbor", "location", "quay.yaml"))
        self.assertEqual(json.loads(native.repo_read_manifest(self.base, "harbor", "location", "quay"))["version"], 7)
        world = json.loads(native.manifest_new("harbor", "world", "harbor", "Harbor"))
        self.assertEqual(native.repo_write_manifest(self.base, "harbor", json.dumps(world)),
                         self.path("harbor", "repository.yaml"))
        self.assertEqual(native.entity_type_list(self.base, "harbor"), '["location","world"]')
        self.assertEqual(self.read("harbor", "world", ".entity-type"), "")

    def test_write_refuses_bad_json_before_opening(self):
        with self.assertRaises(ValueError) as caught:
            native.repo_write_manifest(self.base, "absent", '{"id":"tev://a/b/c"}')
        self.assertRegex(caught.exception.args[0], r"^missing field `name` at line 1 column \d+$")
        self.assert_value_error(lambda: native.repo_write_manifest(self.base, "harbor", '{"id":"nope","name":"n",'
                                                                   '"entity_type":"x","version":0}'),
                                "invalid TEV URI 'nope': expected at least 3 path segments "
                                "(repository/entity_type/entity_id), got 1")

    def test_listings(self):
        os.makedirs(self.path("harbor", "prop"))
        os.makedirs(self.path("harbor", "target"))
        os.makedirs(self.path("harbor", ".hidden"))
        os.makedirs(self.path("harbor", "empty"))
        for name in ["b.yaml", "A.yaml", "c.yml", "d.YAML"]:
            open(self.path("harbor", "prop", name), "w").close()
            open(self.path("harbor", "target", name), "w").close()
            open(self.path("harbor", ".hidden", name), "w").close()
        open(self.path("harbor", "plain.yaml"), "w").close()
        native.repo_create_entity(self.base, "harbor", "scene", "s1", "S", "a")
        native.repo_delete_entity(self.base, "harbor", "scene", "s1", "a")
        self.assertEqual(native.repo_list_entities(self.base, "harbor", "prop"), '["A","b"]')
        self.assertEqual(native.repo_list_entities(self.base, "harbor", "scene"), "[]")
        self.assertEqual(native.entity_type_list(self.base, "harbor"), '["prop","scene"]')
        self.assert_value_error(lambda: native.repo_list_entities(self.base, "harbor", "location"),
                                "entity type not found: 'location'")

    def test_read_missing_entity(self):
        self.assert_value_error(lambda: native.repo_read_manifest(self.base, "harbor", "character", "ghost"),
                                "I/O error: No such file or directory (os error 2)")


if __name__ == "__main__":
    unittest.main()
