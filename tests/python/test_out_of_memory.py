"""Running out of memory: with the address space capped (RLIMIT_AS, as `ulimit -v` and
application servers' per-worker limits set it), every large call answers with its result or
MemoryError, on the main thread and on a thread of its own, and never ends the process;
once the cap is lifted, the same thread and a new one call as before.

Each case runs in a forked child, so that a call that kills its process fails only its own
case; the parent builds the inputs and the expected answers once, and runs a few children
at a time."""

import json
import resource
import threading
import unittest

from forked_child import in_children
from mird_standin import HANG_BOUND
from sanitizer import SANITIZED
from tev_sdk import _native as native


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def keyed_items(count, side):
    """A keyed list: the sides change every 50th item, each a different one, and add items."""
    items = [{"id": f"k{i}", "name": f"item {i}", "value": -i if side and i % 50 == side * 7 else i,
              "tags": ["a", "b"]} for i in range(count)]
    items += [{"id": f"n{side}-{i}", "name": "new", "value": i, "tags": []} for i in range(count // 100 if side else 0)]
    return {"items": items}


def manifest(members):
    properties = {f"trait_{i:06d}": {"description": f"A toy explorer no. {i}", "tags": ["brave", "shy"],
                                     "weight": 0.25 * i} for i in range(members)}
    return compact({"id": "tev://w/character/c", "name": "C", "entity_type": "character", "version": 3,
                    "properties": properties, "representations": {}})


MERGE_SCHEMA = compact({"schema": {"version": "1", "properties": {
    "items": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})
SIDES = [compact(keyed_items(100_000, side)) for side in range(3)]
MANIFEST = manifest(300_000)
YAML = native.manifest_to_yaml(manifest(110_000))  # about 11 MB
SMALL = manifest(3)

CALLS = {
    "merge_merge": lambda: native.merge_merge(MERGE_SCHEMA, *SIDES),
    "merge_diff": lambda: native.merge_diff(MERGE_SCHEMA, SIDES[0], SIDES[1]),
    "manifest_bump_version": lambda: native.manifest_bump_version(MANIFEST),
    "manifest_from_yaml": lambda: native.manifest_from_yaml(YAML),
    "validate_manifest": lambda: native.validate_manifest(MANIFEST),
    "manifest_to_yaml": lambda: native.manifest_to_yaml(MANIFEST),
}
# Address space left above what the child has mapped when it caps itself.
HEADROOMS_MB = (64, 150, 300)


def mapped_bytes():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize")


def answer(call, expected):
    """What a call gave: its expected result, MemoryError, or anything else as text."""
    try:
        got = call()
    except MemoryError:
        return "MemoryError"
    except BaseException as error:  # reported, whatever it is
        return f"{type(error).__name__}: {error}"
    return "result" if got == expected else "a different result"


class Worker:
    """A thread that has already entered the module with `first`, and runs what it is given."""

    def __init__(self, first):
        self.first = first
        self.task = None
        self.given = threading.Event()
        self.done = threading.Event()
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()
        self.ready.wait(HANG_BOUND)

    def serve(self):
        self.first()
        self.ready.set()
        self.given.wait(HANG_BOUND)
        self.result = self.task()
        self.done.set()

    def run(self, task):
        self.task = task
        self.given.set()
        self.done.wait(HANG_BOUND)
        self.thread.join(HANG_BOUND)
        return self.result


def capped(headroom):
    limit = mapped_bytes() + headroom
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))


def uncapped():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def after_the_cap(report, call, expected):
    """With the cap lifted: a small call on this thread and on a new one, then, after a
    call that ran out, the large call again, which must give its result."""
    uncapped()
    small = native.manifest_bump_version(SMALL)
    report.append("small" if small == EXPECTED_SMALL else "small differs")
    in_thread = []
    thread = threading.Thread(target=lambda: in_thread.append(native.manifest_bump_version(SMALL)))
    thread.start()
    thread.join(HANG_BOUND)
    report.append("new thread" if in_thread == [EXPECTED_SMALL] else "new thread failed")
    if report[0] == "MemoryError":
        report.append("again " + answer(call, expected))


EXPECTED_SMALL = native.manifest_bump_version(SMALL)


@unittest.skipIf(SANITIZED, "the sanitizer's runtime does not run under an address-space limit")
class OutOfMemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = {name: call() for name, call in CALLS.items()}

    def check(self, case, status, report):
        self.assertEqual(status, 0, f"{case}: the child ended with {status}")
        self.assertIsNotNone(report, case)
        self.assertIn(report[0], ("result", "MemoryError"), case)
        again = ["again result"] if report[0] == "MemoryError" else []
        self.assertEqual(report[1:], ["small", "new thread"] + again, case)

    def test_a_large_call_under_a_cap_gives_its_result_or_memory_error(self):
        def case_work(name, headroom, on_thread):
            call, expected = CALLS[name], self.expected[name]

            def work(report):
                worker = Worker(lambda: native.manifest_bump_version(SMALL)) if on_thread else None
                capped(headroom << 20)
                report.append(worker.run(lambda: answer(call, expected)) if worker else answer(call, expected))
                after_the_cap(report, call, expected)
            return work

        cases = [(name, headroom, on_thread) for headroom in HEADROOMS_MB for name in CALLS for on_thread in (False, True)]
        outcomes = in_children([case_work(*case) for case in cases])
        for case, (status, report) in zip(cases, outcomes):
            with self.subTest(case=case):
                self.check(case, status, report)
        # The caps are tight enough that some calls run out, and loose enough that some finish.
        self.assertEqual({report[0] for _, report in outcomes if report}, {"result", "MemoryError"})

    def test_a_thread_whose_first_call_took_nothing_runs_out_with_memory_error(self):
        # The thread entered the module once, with a call that keeps no storage, so what the
        # C library allocates for a thread on first use was taken then; the cap then leaves
        # almost nothing, not even the thread's call storage.
        def case_work(name):
            call, expected = CALLS[name], self.expected[name]

            def work(report):
                worker = Worker(lambda: native.parse_uri("tev://w/character/c"))
                capped(1 << 20)
                report.append(worker.run(lambda: answer(call, expected)))
                after_the_cap(report, call, expected)
            return work

        names = ["merge_merge", "manifest_to_yaml"]
        for name, (status, report) in zip(names, in_children([case_work(name) for name in names])):
            with self.subTest(name=name):
                self.check(name, status, report)
                self.assertEqual(report[0], "MemoryError", name)


if __name__ == "__main__":
    unittest.main()
