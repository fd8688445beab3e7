"""Repeated manifest, validation and merge calls reuse the storage their thread keeps between calls:
whatever ran before on the thread (larger or smaller inputs, a failed call, another thread,
a fork), every call answers exactly as the first one did."""

import json
import resource
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

from forked_child import finish_child, start_child
from sanitizer import SANITIZED
from tev_sdk import _native as native


def manifest_text(count, extra=""):
    properties = {f"key_{i:06d}": {"text": f"value {i} {extra}" * (i % 3), "n": [i, -i, i / 4]} for i in range(count)}
    return json.dumps({"id": "tev://w/character/c", "name": "C", "entity_type": "character", "version": 3,
                       "properties": properties,
                       "representations": {"r": {"hash": "blake3:" + "ab" * 32, "format": "png", "tier": "draft"}}})


def keyed_sides(count):
    """Base, current and proposed of a keyed list: the sides change different items, one
    adds an item and the other removes one; a list longer than 100 items also has both
    sides changing item 0, a conflict."""
    base = [{"id": f"k{i}", "v": i, "tags": ["a", str(i)]} for i in range(count)]
    current = [dict(item, v=-i - 1) if i % 2 == 0 else item for i, item in enumerate(base)] + [{"id": "new"}]
    proposed = [dict(item, tags=["b"]) if i % 2 == 1 else item for i, item in enumerate(base[:-1])]
    if count > 100:
        proposed[0] = dict(base[0], v=7)
    return [json.dumps({"items": side}) for side in (base, current, proposed)]


SIZES = ((3000, "x" * 20), (2, ""), (200, "é"), (40000, ""))
TEXTS = [manifest_text(count, extra) for count, extra in SIZES]
# Merges on lists of their text's size, at most 5000 items, so that the largest stays quick.
MERGE_SIDES = [keyed_sides(min(count, 5000)) for count, _ in SIZES]
INVALID = TEXTS[0][:-1]
MERGE_SCHEMA = json.dumps({"schema": {"version": "1", "properties": {
    "items": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})


def answers(index):
    """Every call on one text and its merge sides, in one order; failures as their message."""
    out = []
    text = TEXTS[index]
    base, current, proposed = MERGE_SIDES[index]
    yaml_text = native.manifest_to_yaml(text)
    for call in (lambda: native.manifest_bump_version(text), lambda: native.validate_manifest(text),
                 lambda: native.manifest_from_yaml(yaml_text), lambda: native.manifest_content_hash(text),
                 lambda: native.manifest_set_property(text, "added", "[1, {a: b}]"),
                 lambda: native.manifest_bump_version(INVALID),
                 lambda: native.merge_merge(MERGE_SCHEMA, base, current, proposed),
                 lambda: native.merge_merge(MERGE_SCHEMA, base, current, INVALID),
                 lambda: native.merge_diff(MERGE_SCHEMA, base, proposed)):
        try:
            out.append(call())
        except ValueError as error:
            out.append("ValueError: " + str(error))
    return out + [yaml_text]


class RepeatedCallsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = [answers(index) for index in range(len(TEXTS))]

    def test_calls_in_any_order_answer_as_the_first_did(self):
        for order in ([3, 0, 1, 2], [1, 3, 1, 0, 2, 0], [2, 2, 3, 3]):
            for index in order:
                self.assertEqual(answers(index), self.expected[index], index)

    def test_threads_answer_as_one_thread_does(self):
        results = {}

        def run(worker):
            results[worker] = [answers((worker + k) % len(TEXTS)) for k in range(len(TEXTS))]

        threads = [threading.Thread(target=run, args=(worker,)) for worker in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for worker, got in results.items():
            self.assertEqual(got, [self.expected[(worker + k) % len(TEXTS)] for k in range(len(TEXTS))], worker)

    def test_a_merge_in_a_worker_thread_then_in_the_main_thread_answers_alike(self):
        # Each worker is a new thread with storage of its own; the main thread's calls
        # come after it, larger and smaller ones in turn, as a pool's caller sees them.
        for index in (3, 1, 3, 0, 2):
            base, current, proposed = MERGE_SIDES[index]
            calls = (lambda: native.merge_merge(MERGE_SCHEMA, base, current, proposed),
                     lambda: native.merge_diff(MERGE_SCHEMA, base, current),
                     lambda: native.merge_diff(MERGE_SCHEMA, current, proposed))
            in_worker = []
            worker = threading.Thread(target=lambda: in_worker.extend(call() for call in calls))
            worker.start()
            worker.join()
            self.assertEqual(len(in_worker), len(calls), index)
            self.assertEqual([call() for call in calls], in_worker, index)
            self.assertEqual(in_worker[0], self.expected[index][6], index)

    def test_a_forked_child_and_its_parent_each_answer_as_before(self):
        def work(outcome):
            outcome.append(all(answers(index) == expected for index, expected in enumerate(self.expected)))

        _, child = finish_child(*start_child(work))
        self.assertEqual(child, [True])
        for index, expected in enumerate(self.expected):
            self.assertEqual(answers(index), expected)

    @unittest.skipIf(SANITIZED, "the sanitizer's runtime does not run under an address-space limit")
    def test_a_child_that_caps_its_address_space_still_allocates_and_calls(self):
        # The parent's pool threads and main thread have made calls, and the pool's threads
        # are alive at the fork; the child caps itself as a pre-fork worker would.
        text = manifest_text(100_000)
        expected = native.manifest_bump_version(text)
        with ThreadPoolExecutor(4) as pool:
            self.assertEqual(list(pool.map(lambda _: native.manifest_bump_version(text), range(4))), [expected] * 4)

            def work(outcome):
                limit = 4 << 30
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                block = bytearray(256 << 20)
                outcome.append(len(block))
                outcome.append(native.manifest_bump_version(text) == expected)
                in_thread = []
                thread = threading.Thread(target=lambda: in_thread.append(native.manifest_bump_version(text)))
                thread.start()
                thread.join()
                outcome.append(in_thread == [expected])

            _, child = finish_child(*start_child(work))
        self.assertEqual(child, [256 << 20, True, True])


if __name__ == "__main__":
    unittest.main()
