"""Change, commit, schema and validation functions from Python."""

import json
import unittest

from tev_sdk import _native as native


class ChangeTest(unittest.TestCase):
    def test_change_texts(self):
        cases = [
            (native.change_set("p", "n"), '{"path":"p","operation":"set","new_value":"n"}'),
            (native.change_set("p", "n", None), '{"path":"p","operation":"set","new_value":"n"}'),
            (native.change_set("p", "n", ""), '{"path":"p","operation":"set","old_value":"","new_value":"n"}'),
            (native.change_set(path="p", old_value="o", new_value="n"),
             '{"path":"p","operation":"set","old_value":"o","new_value":"n"}'),
            (native.change_delete("p", "o"), '{"path":"p","operation":"delete","old_value":"o"}'),
            (native.change_append("p", "n"), '{"path":"p","operation":"append","new_value":"n"}'),
            (native.change_append("a\\b", '{"x":1}'),
             '{"path":"a\\\\b","operation":"append","new_value":"{\\"x\\":1}"}'),
            (native.change_set("p", "42\n\x01é"), '{"path":"p","operation":"set","new_value":"42\\n\\u0001é"}'),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(text, expected)

    def test_change_argument_errors(self):
        with self.assertRaises(TypeError) as caught:
            native.change_delete("p")
        self.assertEqual(str(caught.exception), "change_delete() missing 1 required positional argument: 'old_value'")
        with self.assertRaises(TypeError):
            native.change_append("p", None)


HASH = "blake3:" + "c" * 64
PARENT = "d" * 64


def new_commit(**overrides):
    arguments = dict(author="ana", message="init", manifest_hash=HASH,
                     changes_json='[{"path":"name","operation":"set","old_value":"a","new_value":"b"},'
                                  '["tags","append",null,"x"]]')
    arguments.update(overrides)
    return native.commit_new(**arguments)


class CommitTest(unittest.TestCase):
    def test_commit_new_text(self):
        text = new_commit()
        commit = json.loads(text)
        self.assertEqual(list(commit), ["id", "parent", "timestamp", "author", "message", "manifest_hash", "changes"])
        self.assertRegex(commit["id"], "^[0-9a-f]{64}$")
        self.assertIsNone(commit["parent"])
        self.assertRegex(commit["timestamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z$")
        self.assertEqual(commit["changes"], [{"path": "name", "operation": "set", "old_value": "a", "new_value": "b"},
                                             {"path": "tags", "operation": "append", "new_value": "x"}])
        self.assertEqual(json.dumps(commit, separators=(",", ":"), ensure_ascii=False), text)
        self.assertIsNone(json.loads(new_commit(parent=None))["parent"])
        self.assertEqual(json.loads(new_commit(parent="not an id"))["parent"], "not an id")
        self.assertEqual(json.loads(new_commit(changes_json="[]", manifest_hash="x"))["changes"], [])

    def test_commit_new_refuses_bad_change_lists(self):
        cases = {
            '[{"path":"a","operation":"Set"}]':
                "unknown variant `Set`, expected one of `set`, `delete`, `append`, `remove` at line 1 column 30",
            '[{"path":"a"}]': "missing field `operation` at line 1 column 13",
            "{}": "invalid type: map, expected a sequence at line 1 column 0",
            "[": "EOF while parsing a list at line 1 column 1",
        }
        for changes, message in cases.items():
            with self.subTest(changes=changes):
                with self.assertRaises(ValueError) as caught:
                    new_commit(changes_json=changes)
                self.assertEqual(caught.exception.args, (message,))

    def test_verify_id_edits(self):
        commit = json.loads(new_commit(parent=PARENT))
        self.assertTrue(native.commit_verify_id(json.dumps(commit)))

        def edited(edit):
            copy = json.loads(json.dumps(commit))
            edit(copy)
            return native.commit_verify_id(json.dumps(copy))

        keeps = {
            "old value": lambda c: c["changes"][0].update(old_value="zzz"),
            "new value": lambda c: c["changes"][1].update(new_value="zzz"),
            "signature": lambda c: c.update(signature="sig"),
            "unknown key": lambda c: c.update(extra=[1, 2]),
        }
        breaks = {
            "id": lambda c: c.update(id="0" * 64),
            "upper-case id": lambda c: c.update(id=c["id"].upper()),
            "author": lambda c: c.update(author="bob"),
            "message": lambda c: c.update(message="other"),
            "manifest hash": lambda c: c.update(manifest_hash="blake3:" + "e" * 64),
            "parent": lambda c: c.update(parent="f" * 64),
            "no parent": lambda c: c.update(parent=None),
            "timestamp": lambda c: c.update(timestamp="2001-02-03T04:05:06Z"),
            "path": lambda c: c["changes"][0].update(path="other"),
            "operation": lambda c: c["changes"][0].update(operation="remove"),
            "order": lambda c: c["changes"].reverse(),
        }
        for name, edit in keeps.items():
            with self.subTest(keeps=name):
                self.assertTrue(edited(edit))
        for name, edit in breaks.items():
            with self.subTest(breaks=name):
                self.assertFalse(edited(edit))
        reordered = {key: commit[key] for key in reversed(list(commit))}
        self.assertTrue(native.commit_verify_id(json.dumps(reordered)))

    def test_verify_id_reads_the_same_instant_in_another_offset(self):
        commit = json.loads(native.commit_new("a", "m", HASH, "[]"))
        commit["timestamp"] = "2024-05-06T09:08:09+02:00"
        commit["id"] = "0" * 64
        with_offset = json.dumps(commit)
        commit["timestamp"] = "2024-05-06T07:08:09Z"
        self.assertEqual(native.commit_verify_id(with_offset), native.commit_verify_id(json.dumps(commit)))

    def test_verify_id_errors(self):
        with self.assertRaises(ValueError) as caught:
            native.commit_verify_id('{"timestamp":"2024-05-06T07:08:09Z","author":"a","message":"m","manifest_hash":"h"}')
        self.assertEqual(caught.exception.args, ("missing field `id` at line 1 column 83",))
        with self.assertRaises(ValueError):
            native.commit_verify_id("not json")


class ValidateCommitTest(unittest.TestCase):
    def test_valid_commit(self):
        self.assertEqual(native.validate_commit(new_commit()), '{"valid":true}')
        self.assertEqual(native.validate_commit(new_commit(parent=PARENT)), '{"valid":true}')

    def test_violations_in_order(self):
        commit = json.loads(new_commit(manifest_hash="blake3:xyz"))
        commit["id"] = "abc"
        commit["parent"] = PARENT.upper()
        self.assertEqual(json.loads(native.validate_commit(json.dumps(commit))), {"valid": False, "errors": [
            '/id: "abc" does not match "^[a-f0-9]{64}$"',
            '/parent: "' + PARENT.upper() + '" does not match "^[a-f0-9]{64}$"',
            '/manifest_hash: "blake3:xyz" does not match "^blake3:[a-f0-9]{64}$"',
        ]})

    def test_unreadable_commit_raises(self):
        with self.assertRaises(ValueError):
            native.validate_commit('{"id":"x"}')


def manifest(**overrides):
    document = {"id": "tev://moonharbor/character/bramble", "name": "Bramble", "entity_type": "character",
                "version": 3, "properties": {"mood": "calm"},
                "representations": {"reference_image": {"hash": HASH, "format": "png", "tier": "draft"}},
                "references": {}}
    document.update(overrides)
    return json.dumps(document)


class ValidateManifestTest(unittest.TestCase):
    def test_valid_manifests(self):
        self.assertEqual(native.validate_manifest(manifest()), '{"valid":true}')
        minimal = '{"id":"tev://a/b/c","name":"n","entity_type":"x.y"}'
        self.assertEqual(native.validate_manifest(minimal), '{"valid":true}')

    def test_unknown_top_level_key_is_dropped_before_validation(self):
        self.assertEqual(native.validate_manifest(manifest(extra={"anything": [1]})), '{"valid":true}')

    def test_violations(self):
        result = json.loads(native.validate_manifest(manifest(
            id="qel://moonharbor/character/bramble", entity_type="",
            representations={"a/b": {"hash": "blake3:00", "format": "png"},
                             "reference_image": {"hash": HASH, "format": "png", "tier": "final"}})))
        self.assertEqual(result, {"valid": False, "errors": [
            '/id: "qel://moonharbor/character/bramble" does not match '
            '"^tev://[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+$"',
            '/entity_type: "" is shorter than 1 character',
            '/representations/a~1b/hash: "blake3:00" does not match "^blake3:[a-f0-9]{64}$"',
            '/representations/reference_image/tier: "final" is not one of ["draft","production","distribution"]',
        ]})
        self.assertEqual(list(result), ["valid", "errors"])

    def test_unreadable_manifest_raises(self):
        for text in ["not json", '{"name":"n","entity_type":"t"}', '{"id":"x","name":"n","entity_type":"t","version":-1}']:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    native.validate_manifest(text)


class SchemaTextTest(unittest.TestCase):
    def test_schema_texts_are_stable_compact_documents(self):
        for function, schema_id in [(native.manifest_schema_json, "tev://schema/manifest.json"),
                                    (native.commit_schema_json, "tev://schema/commit.json")]:
            with self.subTest(function=function.__name__):
                text = function()
                self.assertEqual(text, function())
                document = json.loads(text)
                self.assertEqual(json.dumps(document, separators=(",", ":"), ensure_ascii=False), text)
                self.assertEqual(list(document), ["$schema", "$id", "title", "description", "type", "required",
                                                  "properties", "definitions"])
                self.assertEqual(document["$schema"], "https://json-schema.org/draft/2020-12/schema")
                self.assertEqual(document["$id"], schema_id)
                self.assertEqual(function.__text_signature__, "()")
                with self.assertRaises(TypeError):
                    function(1)


if __name__ == "__main__":
    unittest.main()
