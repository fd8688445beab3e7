"""Manifest functions from Python: creating, converting, hashing and editing manifests held as JSON text."""

import json
import os
import unittest

from tev_sdk import _native as native

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "manifest")
HERO = ('{"id":"tev://studio/character/hero","name":"Hero","entity_type":"character","version":0,'
        '"properties":{},"representations":{},"references":{}}')
ENTITY_TYPE_ERROR = ("invalid entity type '{}': must be non-empty and contain only alphanumeric characters, "
                     "underscores, or hyphens (no path separators, dots, or whitespace)")


def read(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as handle:
        return handle.read()


class ManifestNewTest(unittest.TestCase):
    def test_new_manifest_has_exactly_the_required_members(self):
        self.assertEqual(native.manifest_new("studio", "character", "hero", "Hero"), HERO)
        self.assertEqual(native.manifest_new(repository="studio", entity_type="character", entity_id="hero",
                                             name="Hero"), HERO)

    def test_world_is_named_after_its_repository(self):
        world = json.loads(native.manifest_new("studio", "world", "ignored", "Studio"))
        self.assertEqual(world["id"], "tev://studio/world/studio")

    def test_invalid_entity_type(self):
        for bad in ["bad type", "a.b", "", "a/b"]:
            with self.subTest(entity_type=bad):
                with self.assertRaises(ValueError) as caught:
                    native.manifest_new("studio", bad, "hero", "Hero")
                self.assertEqual(caught.exception.args, (ENTITY_TYPE_ERROR.format(bad),))

    def test_missing_arguments(self):
        with self.assertRaises(TypeError) as caught:
            native.manifest_new("studio")
        self.assertEqual(str(caught.exception), "manifest_new() missing 3 required positional arguments: "
                                                "'entity_type', 'entity_id', and 'name'")


class ManifestYamlTest(unittest.TestCase):
    def test_parse_and_from_yaml_agree(self):
        text = read("full.yaml")
        self.assertEqual(native.parse_manifest(text), native.manifest_from_yaml(text))

    def test_golden_files_round_trip_through_json(self):
        with open(os.path.join(DATA, "B3SUMS"), encoding="utf-8") as handle:
            sums = dict(reversed(line.split()) for line in handle if line.strip())
        for name in ["minimal.yaml", "empty_principals.yaml", "full.yaml"]:
            with self.subTest(file=name):
                manifest = native.manifest_from_yaml(read(name))
                self.assertEqual(native.manifest_to_yaml(manifest), read(name))
                self.assertEqual(native.manifest_content_hash(manifest), "blake3:" + sums[name])
                self.assertEqual(native.manifest_content_hash(manifest),
                                 native.content_hash_from_string(native.manifest_to_yaml(manifest)))

    def test_yaml_errors(self):
        text = "id: tev://a/b/c\nentity_type: b\n"
        with self.assertRaises(ValueError) as parsed:
            native.parse_manifest(text)
        with self.assertRaises(ValueError) as converted:
            native.manifest_from_yaml(text)
        message = parsed.exception.args[0]
        self.assertIn("name", message)
        self.assertEqual(converted.exception.args, ("manifest parse error for '<string>': " + message,))
        with self.assertRaises(ValueError):
            native.parse_manifest("")

    def test_version_is_a_plain_or_int_tagged_literal_integer(self):
        head = "id: a\nname: b\nentity_type: c\n"
        self.assertEqual(json.loads(native.parse_manifest(head + "version: !!int |-\n  7\n"))["version"], 7)
        self.assertEqual(json.loads(native.parse_manifest(head + "version: 0x10\n"))["version"], 16)
        cases = {
            "version: !!int '7'": 'version: invalid type: string "7", expected u64 at line 4 column 10',
            "version: !!int |\n  7\n": 'version: invalid type: string "7\\n", expected u64 at line 4 column 10',
        }
        for text, message in cases.items():
            with self.subTest(text=text):
                with self.assertRaises(ValueError) as caught:
                    native.parse_manifest(head + text)
                self.assertEqual(caught.exception.args, (message,))

    def test_unvalidated_entity_type_is_kept(self):
        manifest = native.manifest_from_yaml("id: x\nname: y\nentity_type: a.b\n")
        self.assertEqual(json.loads(manifest)["entity_type"], "a.b")
        self.assertIn("entity_type: a.b\n", native.manifest_to_yaml(manifest))
        from_json = '{"id":"x","name":"y","entity_type":"a.b"}'
        self.assertIn("entity_type: a.b\n", native.manifest_to_yaml(from_json))


class ManifestEditTest(unittest.TestCase):
    def test_property_values_read_as_yaml_or_kept_as_text(self):
        cases = {
            "42": 42,
            "-7": -7,
            "1.5": 1.5,
            "true": True,
            "[a, b]": ["a", "b"],
            "k: v": {"k": "v"},
            "~": None,
            "null": None,
            "hello": "hello",
            "a: [": "a: [",
            "": "",
            "# only a comment": "# only a comment",
            "a\n---\nb": "a\n---\nb",
            "'quoted'": "quoted",
        }
        for value, expected in cases.items():
            with self.subTest(value=value):
                edited = json.loads(native.manifest_set_property(HERO, "p", value))
                self.assertEqual(edited["properties"], {"p": expected})

    def test_floats_and_tags_take_their_json_forms(self):
        edited = native.manifest_set_property(HERO, "p", "[1.0, 1e16, .nan, -0.0, !color red]")
        self.assertIn('"properties":{"p":[1.0,1e+16,null,-0.0,{"!color":"red"}]}', edited)

    def test_keys_are_sorted_and_replaced(self):
        manifest = HERO
        for key, value in [("b", "1"), ("a", "2"), ("", "3"), ("b", "4")]:
            manifest = native.manifest_set_property(manifest, key, value)
        self.assertIn('"properties":{"":3,"a":2,"b":4}', manifest)
        manifest = native.manifest_add_reference(manifest, "home", "tev://studio/location/home")
        self.assertIn('"references":{"home":"tev://studio/location/home"}', manifest)
        self.assertIn('"properties":{"":3,"a":2,"b":4}', manifest)

    def test_representations(self):
        plain = native.manifest_set_representation(HERO, "img", "not-a-hash", "png")
        self.assertIn('"representations":{"img":{"hash":"not-a-hash","format":"png"}}', plain)
        full = native.manifest_set_representation(HERO, "img", "h", "png", tier="gold", uri="https://x/y.png")
        self.assertIn('"img":{"hash":"h","format":"png","uri":"https://x/y.png","tier":"gold"}', full)
        nones = native.manifest_set_representation(HERO, "img", "h", "png", None, None)
        self.assertEqual(nones, plain.replace("not-a-hash", "h"))

    def test_bump_version(self):
        self.assertEqual(json.loads(native.manifest_bump_version('{"id":"a","name":"b","entity_type":"c"}'))["version"],
                         1)
        top = '{"id":"a","name":"b","entity_type":"c","version":18446744073709551615}'
        self.assertEqual(json.loads(native.manifest_bump_version(top))["version"], 0)

    def test_json_reader_errors_name_the_place(self):
        cases = {
            '{"name":"x"}': "missing field `id` at line 1 column 12",
            "": "EOF while parsing a value at line 1 column 0",
            "null": "invalid type: null, expected struct Manifest at line 1 column 4",
            '{"id":"a","name":"b","entity_type":"c","version":-1}':
                "invalid value: integer `-1`, expected u64 at line 1 column 51",
            '{"id":"a","name":"b","entity_type":"c"} x': "trailing characters at line 1 column 41",
        }
        functions = [
            lambda j: native.manifest_to_yaml(j),
            lambda j: native.manifest_content_hash(j),
            lambda j: native.manifest_set_property(j, "k", "v"),
            lambda j: native.manifest_add_reference(j, "k", "v"),
            lambda j: native.manifest_set_representation(j, "k", "h", "f"),
            lambda j: native.manifest_bump_version(j),
        ]
        for text, message in cases.items():
            for function in functions:
                with self.subTest(text=text):
                    with self.assertRaises(ValueError) as caught:
                        function(text)
                    self.assertEqual(caught.exception.args, (message,))

    def test_values_without_json_form_fail_the_write(self):
        cases = {
            "{? [a]: 1}": "key must be a string",
            "{null: 1}": "key must be a string",
            "{.nan: 1}": "float key must be finite (got NaN or +/-inf)",
        }
        for value, message in cases.items():
            with self.subTest(value=value):
                with self.assertRaises(ValueError) as caught:
                    native.manifest_set_property(HERO, "p", value)
                self.assertEqual(caught.exception.args, (message,))
        with self.assertRaises(ValueError) as caught:
            native.parse_manifest(read("values.yaml"))
        self.assertEqual(caught.exception.args, ("key must be a string",))


if __name__ == "__main__":
    unittest.main()
