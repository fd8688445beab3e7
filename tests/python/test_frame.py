"""The calling frame: binding messages, argument conversion, results, import rules."""

import importlib
import sys
import unittest

from tev_sdk import _native as native


class BindingTest(unittest.TestCase):
    def assert_type_error(self, call, message):
        with self.assertRaises(TypeError) as caught:
            call()
        self.assertEqual(str(caught.exception), message)

    def test_binding_messages(self):
        cases = [
            (lambda: native.parse_uri(), "parse_uri() missing 1 required positional argument: 'uri_str'"),
            (lambda: native.uri_new("a"),
             "uri_new() missing 2 required positional arguments: 'entity_type' and 'entity_id'"),
            (lambda: native.uri_new(),
             "uri_new() missing 3 required positional arguments: 'repository', 'entity_type', and 'entity_id'"),
            (lambda: native.parse_uri("a", "b"), "parse_uri() takes 1 positional arguments but 2 were given"),
            (lambda: native.content_hash_verify("a", b"", "c"),
             "content_hash_verify() takes 2 positional arguments but 3 were given"),
            (lambda: native.uri_new("a", "b", "c", "d", "e"),
             "uri_new() takes from 3 to 4 positional arguments but 5 were given"),
            (lambda: native.parse_uri("a", uri_str="b"), "parse_uri() got multiple values for argument 'uri_str'"),
            (lambda: native.parse_uri(x="b"), "parse_uri() got an unexpected keyword argument 'x'"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                self.assert_type_error(call, message)

    def test_no_argument_function_refuses_arguments(self):
        self.assert_type_error(lambda: native.version(1), "version() takes no arguments (1 given)")

    def test_keywords_bind_like_positions(self):
        self.assertEqual(native.parse_uri(uri_str="r/t/i"), native.parse_uri("r/t/i"))
        self.assertEqual(native.uri_format(entity_id="i", repository="r", entity_type="t", fragment=None),
                         "tev://r/t/i")

    def test_none_for_optional_is_absent(self):
        self.assertEqual(native.uri_new("r", "t", "i", None), native.uri_new("r", "t", "i"))


class ConversionTest(unittest.TestCase):
    def test_text_refusals(self):
        for value, type_name in [(None, "NoneType"), (3, "int"), (b"x", "bytes")]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    native.parse_uri(value)
                self.assertTrue(str(caught.exception).startswith(
                    f"argument 'uri_str': '{type_name}' object cannot be converted to "), caught.exception)

    def test_lone_surrogate_raises_unicode_encode_error_unchanged(self):
        with self.assertRaises(UnicodeEncodeError) as caught:
            native.parse_uri("r/t/\ud800")
        self.assertNotIn("argument", str(caught.exception))

    def test_byte_sequences_agree(self):
        data = bytes(range(256)) * 3
        expected = native.content_hash_from_bytes(data)
        for value in [bytearray(data), list(data), tuple(data), memoryview(data)]:
            with self.subTest(kind=type(value).__name__):
                self.assertEqual(native.content_hash_from_bytes(value), expected)

    def test_byte_sequence_refusals(self):
        with self.assertRaises(TypeError) as caught:
            native.content_hash_from_bytes("abc")
        self.assertTrue(str(caught.exception).startswith("argument 'data': "))
        for value in [{}, {1, 2}, (x for x in [1, 2])]:
            with self.subTest(kind=type(value).__name__):
                with self.assertRaises(TypeError) as caught:
                    native.content_hash_from_bytes(value)
                self.assertEqual(str(caught.exception),
                                 f"argument 'data': '{type(value).__name__}' object cannot be converted to 'Sequence'")
        for value in [[256], [-1], [1, 2, 300]]:
            with self.subTest(value=value):
                with self.assertRaises(OverflowError) as caught:
                    native.content_hash_from_bytes(value)
                self.assertEqual(str(caught.exception), "out of range integral type conversion attempted")
        with self.assertRaises(TypeError) as caught:
            native.content_hash_from_bytes([1.5])
        self.assertTrue(str(caught.exception).startswith("argument 'data': "))

    def test_a_sequence_length_is_only_a_hint(self):
        class Boastful:
            """Claims far more items than it yields: the length reserves nothing."""

            def __len__(self):
                return 2 ** 62

            def __getitem__(self, index):
                if index < 3:
                    return 65
                raise IndexError(index)

        self.assertEqual(native.content_hash_from_bytes(Boastful()), native.content_hash_from_bytes(b"AAA"))

    def test_type_error_keeps_cause(self):
        class Indexed:
            def __index__(self):
                try:
                    raise KeyError("inner")
                except KeyError as cause:
                    error = TypeError("bad index")
                    error.__cause__ = cause
                    raise error

        with self.assertRaises(TypeError) as caught:
            native.content_hash_from_bytes([Indexed()])
        self.assertEqual(str(caught.exception), "argument 'data': bad index")
        self.assertIsInstance(caught.exception.__cause__, KeyError)

    def test_typed_buffers_go_item_by_item(self):
        import array
        self.assertEqual(native.content_hash_from_bytes(array.array("B", [1, 2])),
                         native.content_hash_from_bytes(b"\x01\x02"))
        with self.assertRaises(OverflowError):
            native.content_hash_from_bytes(array.array("i", [1, 1000]))


class ModuleTest(unittest.TestCase):
    def test_signatures_and_docs(self):
        self.assertEqual(native.uri_new.__text_signature__, "(repository, entity_type, entity_id, fragment=None)")
        self.assertIsNone(native.parse_uri.__doc__)
        self.assertEqual(native.uri_format.__doc__, "Format a TevUri from components into a tev:// URI string.")
        self.assertEqual(native.version.__text_signature__, "()")

    def test_all_lists_registered_functions_in_order(self):
        self.assertEqual(native.__all__[:7], ["parse_uri", "uri_new", "uri_identity", "uri_manifest_path",
                                              "uri_format", "entity_type_parse", "entity_type_directory_name"])
        for name in native.__all__:
            self.assertTrue(callable(getattr(native, name)))
        self.assertEqual(native.__all__[-1], "version")

    def test_version(self):
        self.assertEqual(native.version(), "0.8.25")

    def test_reimport_gives_same_module(self):
        first = sys.modules.pop("tev_sdk._native")
        try:
            again = importlib.import_module("tev_sdk._native")
            self.assertIs(again, first)
        finally:
            sys.modules["tev_sdk._native"] = first

    def test_legacy_subinterpreter_refused(self):
        import _interpreters
        interpreter = _interpreters.create("legacy")
        try:
            script = ("import sys\nsys.path[:0] = %r\ntry:\n    import tev_sdk._native\n    outcome = 'imported'\n"
                      "except ImportError as error:\n    outcome = 'refused: ' + str(error)\n"
                      "assert outcome.startswith('refused') and 'sub-interpreters' in outcome, outcome\n") % (sys.path,)
            self.assertIsNone(_interpreters.exec(interpreter, script))
        finally:
            _interpreters.destroy(interpreter)


if __name__ == "__main__":
    unittest.main()
