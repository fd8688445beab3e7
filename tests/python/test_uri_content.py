"""URI, entity-type and content-hash functions from Python."""

import json
import os
import subprocess
import tempfile
import unittest

from tev_sdk import _native as native

ENTITY_TYPE_ERROR = ("invalid entity type '{}': must be non-empty and contain only alphanumeric characters, "
                     "underscores, or hyphens (no path separators, dots, or whitespace)")


class UriTest(unittest.TestCase):
    def test_parse_uri_table(self):
        cases = {
            "tev://studio/character/hero#face":
                '{"repository":"studio","entity_type":"character","entity_id":"hero","fragment":"face"}',
            "  qel://studio/prop/set/lamp  ":
                '{"repository":"studio","entity_type":"prop","entity_id":"set/lamp","fragment":null}',
            "studio/character/hero":
                '{"repository":"studio","entity_type":"character","entity_id":"hero","fragment":null}',
            "tev://studio//character///hero":
                '{"repository":"studio","entity_type":"character","entity_id":"hero","fragment":null}',
            "tev://studio/character/hero#a#b":
                '{"repository":"studio","entity_type":"character","entity_id":"hero","fragment":"a#b"}',
            "tev://studio/a.b/hero":
                '{"repository":"studio","entity_type":"a.b","entity_id":"hero","fragment":null}',
        }
        for text, expected in cases.items():
            with self.subTest(uri=text):
                self.assertEqual(native.parse_uri(text), expected)

    def test_parse_uri_errors(self):
        cases = {
            "other://studio/character/hero":
                "invalid TEV URI 'other://studio/character/hero': unsupported URI scheme; expected tev://",
            "tev://studio/character":
                "invalid TEV URI 'tev://studio/character': expected at least 3 path segments "
                "(repository/entity_type/entity_id), got 2",
        }
        for text, message in cases.items():
            with self.subTest(uri=text):
                with self.assertRaises(ValueError) as caught:
                    native.parse_uri(text)
                self.assertEqual(caught.exception.args, (message,))

    def test_builders(self):
        self.assertEqual(native.uri_new("studio", "character", "hero"), native.parse_uri("tev://studio/character/hero"))
        self.assertEqual(json.loads(native.uri_new("studio", "character", "hero", ""))["fragment"], "")
        self.assertEqual(native.uri_format("studio", "character", "hero", ""), "tev://studio/character/hero#")
        self.assertEqual(native.uri_identity("qel://studio/character/hero#face"), "tev://studio/character/hero")
        self.assertEqual(native.uri_manifest_path("tev://studio/world/studio"), "repository.yaml")
        self.assertEqual(native.uri_manifest_path("tev://studio/prop/set/lamp"), "prop/set/lamp.yaml")

    def test_entity_types(self):
        self.assertEqual(native.entity_type_parse("character"), '"character"')
        self.assertEqual(native.entity_type_directory_name("character"), "character")
        self.assertEqual(native.entity_type_parse("a:b"), '"a:b"')
        for bad in ["a.b", "a/b", "a\\b", "bad type", ""]:
            with self.subTest(entity_type=bad):
                with self.assertRaises(ValueError) as caught:
                    native.uri_format("studio", bad, "hero")
                self.assertEqual(str(caught.exception), ENTITY_TYPE_ERROR.format(bad))


class ContentHashTest(unittest.TestCase):
    EMPTY = "blake3:af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"

    def test_empty_and_text_agree(self):
        self.assertEqual(native.content_hash_from_bytes(b""), self.EMPTY)
        self.assertEqual(native.content_hash_from_string(""), self.EMPTY)
        self.assertEqual(native.content_hash_from_string("héllo"), native.content_hash_from_bytes("héllo".encode()))

    def test_large_input_matches_b3sum(self):
        data = os.urandom(1500)
        with tempfile.NamedTemporaryFile() as handle:
            handle.write(data)
            handle.flush()
            digest = subprocess.run(["b3sum", "--no-names", handle.name], check=True, capture_output=True,
                                    text=True).stdout.strip()
        self.assertEqual(native.content_hash_from_bytes(data), "blake3:" + digest)

    def test_parse_errors(self):
        cases = {
            "sha256:" + "a" * 64: "content hash must start with 'blake3:', got 'sha256:" + "a" * 64 + "'",
            "blake3:" + "a" * 63: "BLAKE3 hex digest must be 64 chars, got 63",
            "blake3:" + "a" * 63 + "é": "BLAKE3 hex digest must be 64 chars, got 65",
            "blake3:0g" + "a" * 62: "invalid hex in content hash: Invalid character 'g' at position 1",
            "blake3:" + "a" * 62 + "é": "invalid hex in content hash: Invalid character 'Ã' at position 62",
        }
        for text, message in cases.items():
            with self.subTest(text=text):
                with self.assertRaises(ValueError) as caught:
                    native.content_hash_parse(text)
                self.assertEqual(str(caught.exception), message)

    def test_upper_case_round_trip_and_verify(self):
        upper = "blake3:" + self.EMPTY[7:].upper()
        self.assertEqual(native.content_hash_parse(upper), upper)
        self.assertEqual(native.content_hash_hex_digest(upper), self.EMPTY[7:].upper())
        self.assertFalse(native.content_hash_verify(upper, b""))
        self.assertTrue(native.content_hash_verify(self.EMPTY, b""))
        self.assertFalse(native.content_hash_verify(self.EMPTY, b"x"))

    def test_verify_converts_data_before_parsing_hash(self):
        with self.assertRaises(TypeError):
            native.content_hash_verify("not a hash", "text")
        with self.assertRaises(ValueError):
            native.content_hash_verify("not a hash", b"")


if __name__ == "__main__":
    unittest.main()
