"""Three-way merge and diff of JSON documents under a schema of merge strategies."""

import json
import unittest

from tev_sdk import _native as native

EMPTY_SCHEMA = '{"schema": {"version": "1", "properties": {}}}'
# A list merged as a set of items named by their "id" member.
SET_UNION_BY_ID = {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}
ITEMS_SCHEMA = json.dumps({"schema": {"version": "1", "properties": {"items": SET_UNION_BY_ID}}})


class MergeTest(unittest.TestCase):
    def test_merged_and_conflicts(self):
        cases = [
            (EMPTY_SCHEMA, '{"a": 1, "b": 2}', '{"a": 5, "b": 2}', '{"a": 1, "b": 3, "c": "é"}',
             '{"Merged":{"a":5,"b":3,"c":"é"}}'),
            (EMPTY_SCHEMA, '{"a": 1}', '{"a": 2}', '{"a": 3}',
             '{"Conflicts":[{"path":"root.a","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]}'),
            (EMPTY_SCHEMA, '{"a": 1}', '{"a": 1}', '{"a": 1.0}', '{"Merged":{"a":1.0}}'),
            (ITEMS_SCHEMA, '{"items": [{"id": "a", "v": 1}]}', '{"items": [{"id": "a", "v": 2}]}',
             '{"items": [{"id": "a", "v": 1}, {"id": "b"}]}', '{"Merged":{"items":[{"id":"a","v":2},{"id":"b"}]}}'),
            (ITEMS_SCHEMA, '{"items": [{"id": "a"}, {"id": "b"}]}', '{"items": [{"id": "b"}, {"id": "a"}]}',
             '{"items": [{"id": "a"}, {"id": "b"}]}',
             '{"Conflicts":[{"path":"root.items[a]","conflict_type":"identity_mutation",'
             '"base":{"id":"a"},"current":{"id":"b"},"proposed":{"id":"a"}}]}'),
            (EMPTY_SCHEMA, "1", "2", "1",
             '{"Conflicts":[{"path":"root.","conflict_type":"structural_conflict","base":1,"current":2,"proposed":1}]}'),
        ]
        for schema, base, current, proposed, expected in cases:
            with self.subTest(base=base, current=current, proposed=proposed):
                self.assertEqual(native.merge_merge(schema, base, current, proposed), expected)

    def test_a_key_of_many_dots_is_one_member(self):
        key = ".".join(["k"] * 100000)
        text = native.merge_merge(EMPTY_SCHEMA, "{}", json.dumps({key: 1}), "{}")
        self.assertEqual(json.loads(text), {"Merged": {key: 1}})

    def test_keywords(self):
        self.assertEqual(native.merge_merge(proposed="{}", current="{}", base="{}", schema_json=EMPTY_SCHEMA),
                         '{"Merged":{}}')
        self.assertEqual(native.merge_diff(candidate="1", base="1", schema_json=EMPTY_SCHEMA), '{"changes":[]}')

    def test_result_is_compact(self):
        text = native.merge_merge(EMPTY_SCHEMA, '{"a": [1, 2], "b": {"c": " x "}}', '{"a": [1, 2], "b": {"c": " y "}}',
                                  '{"a": [1, 2], "b": {"c": " x "}}')
        self.assertEqual(text, '{"Merged":{"a":[1,2],"b":{"c":" y "}}}')


def schema_of(properties):
    return json.dumps({"schema": {"version": "1", "properties": properties}})


class MergeKeepsEveryChangeTest(unittest.TestCase):
    """Merges that once reported Merged while one side's change was dropped."""

    def assert_merges(self, cases):
        for schema, base, current, proposed, expected in cases:
            with self.subTest(schema=schema, base=base, current=current, proposed=proposed):
                self.assertEqual(native.merge_merge(schema, base, current, proposed), expected)

    def test_arrays_walked_item_by_item_merge_as_one_value(self):
        set_union = schema_of({"l": {"type": "array", "merge": {"type": "set_union"}}})
        self.assert_merges([
            (schema_of({}), '{"tags":["a","b"]}', '{"tags":["a","b","c"]}', '{"tags":["a","b"]}',
             '{"Merged":{"tags":["a","b","c"]}}'),
            (set_union, '{"l":["a"]}', '{"l":["a","b"]}', '{"l":["a"]}', '{"Merged":{"l":["a","b"]}}'),
            (set_union, '{"l":["a"]}', '{"l":["a"]}', '{"l":[]}', '{"Merged":{"l":[]}}'),
            (set_union, '{"l":[{"k":1}]}', '{"l":[{"k":2}]}', '{"l":[{"k":2}]}', '{"Merged":{"l":[{"k":2}]}}'),
            (set_union, '{"l":["a"]}', '{"l":["a","b"]}', '{"l":["c"]}',
             '{"Conflicts":[{"path":"root.l","conflict_type":"value_mismatch","base":["a"],"current":["a","b"],'
             '"proposed":["c"]}]}'),
            (schema_of({}), '{"tags":["a","b"]}', '{"tags":["a","b"]}', '{"tags":["b"]}', '{"Merged":{"tags":["b"]}}'),
            (schema_of({}), '{"tags":["a"]}', '{"tags":["x"]}', '{"tags":["x"]}', '{"Merged":{"tags":["x"]}}'),
            (schema_of({}), '{"tags":["a"]}', '{"tags":["x"]}', '{"tags":["y"]}',
             '{"Conflicts":[{"path":"root.tags","conflict_type":"value_mismatch","base":["a"],"current":["x"],'
             '"proposed":["y"]}]}'),
            (schema_of({}), '{"tags":[1]}', '{"tags":null}', '{"tags":[1]}', '{"Merged":{"tags":null}}'),
            (schema_of({}), '{}', '{"tags":["a"]}', '{}', '{"Merged":{"tags":["a"]}}'),
            (schema_of({}), '{"a":{"b":1}}', '{"a":[1]}', '{"a":{"b":1}}', '{"Merged":{"a":[1]}}'),
            # A change below an object item is still merged path by path.
            (schema_of({}), '{"items":[{"k":"0","v":1}]}', '{"items":[{"k":"0","v":2}]}',
             '{"items":[{"k":"0","v":1}]}', '{"Merged":{"items":[{"k":"0","v":2}]}}'),
        ])

    def test_items_without_an_identity_merge_the_array_as_one_value(self):
        by_id = schema_of({"l": SET_UNION_BY_ID})
        edges = schema_of({"l": {"type": "array", "merge": {"type": "edge_list",
                                                             "identity": {"mode": "key", "key": "id"}}}})
        self.assert_merges([
            (by_id, '{"l":["a"]}', '{"l":["a","b"]}', '{"l":["a"]}', '{"Merged":{"l":["a","b"]}}'),
            (by_id, '{"l":[{"id":"x"}]}', '{"l":[{"id":"x"},{"v":1},{"v":2}]}', '{"l":[{"id":"x"}]}',
             '{"Merged":{"l":[{"id":"x"},{"v":1},{"v":2}]}}'),
            (edges, '{"l":[{"id":"x"}]}', '{"l":[{"id":"x"}]}', '{"l":[{"id":"x"},{"id":true}]}',
             '{"Merged":{"l":[{"id":"x"},{"id":true}]}}'),
            (by_id, '{"l":[{"id":"x"},1]}', '{"l":[{"id":"x"},2]}', '{"l":[{"id":"x"},3]}',
             '{"Conflicts":[{"path":"root.l","conflict_type":"value_mismatch","base":[{"id":"x"},1],'
             '"current":[{"id":"x"},2],"proposed":[{"id":"x"},3]}]}'),
            # Identities of their own, numbers included, keep the strategy.
            (by_id, '{"l":[{"id":2}]}', '{"l":[{"id":2},{"id":"a"}]}', '{"l":[{"id":1},{"id":2}]}',
             '{"Conflicts":[{"path":"root.l[?]","conflict_type":"identity_mutation","base":{"id":2},'
             '"current":{"id":2},"proposed":{"id":1}}]}'),
            (by_id, '{"l":[{"id":2}]}', '{"l":[{"id":2},{"id":"a"}]}', '{"l":[{"id":2},{"id":1}]}',
             '{"Merged":{"l":[{"id":1},{"id":2},{"id":"a"}]}}'),
        ])

    def test_an_object_replaced_by_null_is_a_structural_conflict(self):
        self.assert_merges([
            (schema_of({}), '{"a":{"x":1}}', '{"a":null}', '{"a":{"x":1}}',
             '{"Conflicts":[{"path":"root.a.x","conflict_type":"structural_conflict","base":1,"current":null,'
             '"proposed":1}]}'),
            (schema_of({}), '{"a":{"x":1}}', '{"a":{"x":1}}', '{"a":null}',
             '{"Conflicts":[{"path":"root.a.x","conflict_type":"structural_conflict","base":1,"current":1,'
             '"proposed":null}]}'),
            # The same as any other scalar in the object's place.
            (schema_of({}), '{"a":{"x":1}}', '{"a":5}', '{"a":{"x":1}}',
             '{"Conflicts":[{"path":"root.a.x","conflict_type":"structural_conflict","base":1,"current":null,'
             '"proposed":1}]}'),
            (schema_of({}), '{"a":{}}', '{"a":null}', '{"a":{}}', '{"Merged":{"a":null}}'),
            (schema_of({}), '{"a":{"x":1},"b":1}', '{"a":{"x":1},"b":1}', '{"a":{"x":1},"b":2}',
             '{"Merged":{"a":{"x":1},"b":2}}'),
        ])

    def test_a_conflict_is_reported_once(self):
        deep = schema_of({"[0]": {"type": "object", "merge": {"type": "deep_merge"}}})
        self.assert_merges([
            (deep, '[{"x":1}]', '[{"x":2}]', '[{"x":3}]',
             '{"Conflicts":[{"path":"root.[0].x","conflict_type":"value_mismatch","base":1,"current":2,'
             '"proposed":3}]}'),
            (deep, '[{"x":1,"y":{"z":1}}]', '[{"x":2,"y":{"z":2}}]', '[{"x":3,"y":{"z":3}}]',
             '{"Conflicts":[{"path":"root.[0].x","conflict_type":"value_mismatch","base":1,"current":2,'
             '"proposed":3},{"path":"root.[0].y.z","conflict_type":"value_mismatch","base":1,"current":2,'
             '"proposed":3}]}'),
        ])

    def test_a_position_that_names_another_item_merges_the_array_as_one_value(self):
        self.assert_merges([
            (schema_of({}), '{"a":[{"x":"1"},{"x":"0"}]}', '{"a":[{"x":"1"},{"x":"5"}]}', '{"a":[{"x":"1"},{"x":"0"}]}',
             '{"Merged":{"a":[{"x":"1"},{"x":"5"}]}}'),
            (schema_of({}), '[1,0]', '[1,5]', '[1,0]', '{"Merged":[1,5]}'),
            (schema_of({}), '[1,0]', '[1,5]', '[2,0]',
             '{"Conflicts":[{"path":"root.","conflict_type":"value_mismatch","base":[1,0],"current":[1,5],'
             '"proposed":[2,0]}]}'),
            (schema_of({}), '["a"]', '["a","b"]', '["a"]', '{"Merged":["a","b"]}'),
            # Positions that find their own items are still merged item by item.
            (schema_of({}), '[0,1,2]', '[5,1,2]', '[0,1,7]', '{"Merged":[5,1,7]}'),
        ])


class PathCharactersInKeysTest(unittest.TestCase):
    """Keys and identities holding ".", "[" or "]", or empty: each names its own place."""

    def test_merges(self):
        keyed = schema_of({"l": SET_UNION_BY_ID})
        cases = [
            (EMPTY_SCHEMA, '{"file.png":1}', '{"file.png":2}', '{"file.png":1}', '{"Merged":{"file.png":2}}'),
            (EMPTY_SCHEMA, '{"m":{"k[1]":1}}', '{"m":{"k[1]":1}}', '{"m":{"k[1]":2}}', '{"Merged":{"m":{"k[1]":2}}}'),
            (EMPTY_SCHEMA, '{"a":{"b":1},"a.b":5}', '{"a":{"b":1},"a.b":6}', '{"a":{"b":2},"a.b":5}',
             '{"Merged":{"a":{"b":2},"a.b":6}}'),
            (EMPTY_SCHEMA, '{"":1,"x":1}', '{"":2,"x":1}', '{"":1,"x":1}', '{"Merged":{"":2,"x":1}}'),
            (keyed, '{"l":[{"id":"a]b","v":1}]}', '{"l":[{"id":"a]b","v":2}]}', '{"l":[{"id":"a]b","v":1}]}',
             '{"Merged":{"l":[{"id":"a]b","v":2}]}}'),
            (keyed, '{"l":[{"id":"x.y","v":1},{"id":"[z]","v":1}]}', '{"l":[{"id":"x.y","v":2},{"id":"[z]","v":1}]}',
             '{"l":[{"id":"x.y","v":1},{"id":"[z]","v":1},{"id":"a.b"}]}',
             '{"Merged":{"l":[{"id":"[z]","v":1},{"id":"a.b"},{"id":"x.y","v":2}]}}'),
            # An array below a dotted key, merged as one value.
            (EMPTY_SCHEMA, '{"f.x":[1],"f":{"x":[1]}}', '{"f.x":[1,2],"f":{"x":[1]}}', '{"f.x":[1],"f":{"x":[3]}}',
             '{"Merged":{"f.x":[1,2],"f":{"x":[3]}}}'),
            # New members are written where their keys say, in the order of the document.
            (EMPTY_SCHEMA, '{}', '{"a.b":1,"a":{"b":2}}', '{}', '{"Merged":{"a.b":1,"a":{"b":2}}}'),
            (EMPTY_SCHEMA, '{}', '{"a":{"b":[2]},"a.b":[1]}', '{}', '{"Merged":{"a":{"b":[2]},"a.b":[1]}}'),
            (EMPTY_SCHEMA, '{}', '{"a.b":[1],"a":{"b":[2]}}', '{}', '{"Merged":{"a.b":[1],"a":{"b":[2]}}}'),
        ]
        for schema, base, current, proposed, expected in cases:
            with self.subTest(base=base, current=current, proposed=proposed):
                self.assertEqual(native.merge_merge(schema, base, current, proposed), expected)

    def test_conflicts_keep_the_key_in_their_path(self):
        cases = [
            ('{"file.png":1}', '{"file.png":2}', '{"file.png":3}',
             '{"Conflicts":[{"path":"root.file.png","conflict_type":"value_mismatch","base":1,"current":2,'
             '"proposed":3}]}'),
            # Two places of one text: two conflicts, in the order of the document.
            ('{"a.b":1,"a":{"b":10}}', '{"a.b":2,"a":{"b":20}}', '{"a.b":3,"a":{"b":30}}',
             '{"Conflicts":[{"path":"root.a.b","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},'
             '{"path":"root.a.b","conflict_type":"value_mismatch","base":10,"current":20,"proposed":30}]}'),
            ('{"a":{"b":1},"a.b":1}', '{"a":{"b":2},"a.b":2}', '{"a":{"b":3},"a.b":3}',
             '{"Conflicts":[{"path":"root.a.b","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3},'
             '{"path":"root.a.b","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]}'),
            # An array merged as one value beside a scalar of the same text.
            ('{"a.b":[1],"a":{"b":1}}', '{"a.b":[2],"a":{"b":2}}', '{"a.b":[3],"a":{"b":3}}',
             '{"Conflicts":[{"path":"root.a.b","conflict_type":"value_mismatch","base":[1],"current":[2],'
             '"proposed":[3]},{"path":"root.a.b","conflict_type":"value_mismatch","base":1,"current":2,"proposed":3}]}'),
        ]
        for base, current, proposed, expected in cases:
            with self.subTest(base=base, current=current, proposed=proposed):
                self.assertEqual(native.merge_merge(EMPTY_SCHEMA, base, current, proposed), expected)

    def test_diff_lists_each_place(self):
        self.assertEqual(
            native.merge_diff(EMPTY_SCHEMA, '{"a":{"b":1},"a.b":5}', '{"a":{"b":2},"a.b":6}'),
            '{"changes":[{"path":"root.a.b","op":"modified","old_value":1,"new_value":2},'
            '{"path":"root.a.b","op":"modified","old_value":5,"new_value":6}]}')

    def test_schema_paths_keep_their_notation(self):
        # "a.l" names the definition of a -> l.
        schema = schema_of({"a.l": SET_UNION_BY_ID})
        self.assertEqual(
            native.merge_merge(schema, '{"a":{"l":[{"id":"x"}]}}', '{"a":{"l":[{"id":"x"},{"id":"y"}]}}',
                               '{"a":{"l":[{"id":"w"},{"id":"x"}]}}'),
            '{"Conflicts":[{"path":"root.a.l[x]","conflict_type":"identity_mutation","base":{"id":"x"},'
            '"current":{"id":"x"},"proposed":{"id":"w"}}]}')


class DiffTest(unittest.TestCase):
    def test_changes(self):
        cases = [
            (EMPTY_SCHEMA, "1", "2", '{"changes":[{"path":"root.","op":"modified","old_value":1,"new_value":2}]}'),
            (EMPTY_SCHEMA, '{"a": 1, "b": 2}', '{"b": 2, "a": 1}', '{"changes":[]}'),
            (EMPTY_SCHEMA, '{"a": 1}', '{"a": null}', '{"changes":[{"path":"root.a","op":"removed","old_value":1}]}'),
            (ITEMS_SCHEMA, '{"items": [{"id": "k", "w": 1}]}', '{"items": [{"id": "k", "w": 2}]}',
             '{"changes":[{"path":"root.items","op":"modified","old_value":[{"id":"k","w":1}],'
             '"new_value":[{"id":"k","w":2}]},{"path":"root.items[k]","op":"modified","old_value":{"id":"k","w":1},'
             '"new_value":{"id":"k","w":2}},{"path":"root.items[k].w","op":"modified","old_value":1,"new_value":2}]}'),
        ]
        for schema, base, candidate, expected in cases:
            with self.subTest(base=base, candidate=candidate):
                self.assertEqual(native.merge_diff(schema, base, candidate), expected)


class ReadingErrorTest(unittest.TestCase):
    def assert_value_error(self, call, message):
        with self.assertRaises(ValueError) as caught:
            call()
        self.assertEqual(caught.exception.args, (message,))

    def test_schema_errors(self):
        self.assert_value_error(lambda: native.merge_diff("{}", "1", "1"), "missing field `schema` at line 1 column 2")
        no_merge = '{"schema": {"version": "1", "properties": {"a": {"type": "string"}}}}'
        with self.assertRaises(ValueError) as caught:
            native.merge_merge(no_merge, "{}", "{}", "{}")
        self.assertTrue(caught.exception.args[0].startswith("missing field `merge`"), caught.exception)

    def test_document_errors_in_argument_order(self):
        self.assert_value_error(lambda: native.merge_diff(EMPTY_SCHEMA, "", "1"),
                                "EOF while parsing a value at line 1 column 0")
        self.assert_value_error(lambda: native.merge_merge("", "[", "{}", "{}"),
                                "EOF while parsing a value at line 1 column 0")
        self.assert_value_error(lambda: native.merge_merge(EMPTY_SCHEMA, "{}", "{} x", "nul"),
                                "trailing characters at line 1 column 4")
        self.assert_value_error(lambda: native.merge_merge(EMPTY_SCHEMA, "{}", "{}", "nul"),
                                "EOF while parsing a value at line 1 column 3")

    def test_nesting_limit(self):
        deep = "[" * 127 + "]" * 127
        self.assertEqual(native.merge_diff(EMPTY_SCHEMA, deep, deep), '{"changes":[]}')
        with self.assertRaises(ValueError) as caught:
            native.merge_diff(EMPTY_SCHEMA, "[" * 128 + "]" * 128, "1")
        self.assertTrue(caught.exception.args[0].startswith("recursion limit exceeded at line 1 column "))

    def test_argument_types(self):
        with self.assertRaises(TypeError) as caught:
            native.merge_merge(EMPTY_SCHEMA, "{}", "{}", None)
        self.assertTrue(str(caught.exception).startswith("argument 'proposed': "), caught.exception)


if __name__ == "__main__":
    unittest.main()
