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
