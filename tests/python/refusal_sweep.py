"""Run by test_refused_allocations in an interpreter with the refusing allocator preloaded:
for each call and each n over the call, refuses the calling thread's n-th allocation,
that one alone or every one from it on, on the main thread and on a thread that called
before, and reports as JSON every outcome that was neither the call's whole result nor
MemoryError. A call that kills the process leaves its name and n on stderr."""

import ctypes
import json
import os
import sys
import threading

from tev_sdk import _native as native

allocator = ctypes.CDLL(None)  # the preloaded allocator's functions are the process's own
arm = allocator.refusing_allocator_arm
arm.argtypes = [ctypes.c_long, ctypes.c_int]
arm.restype = None
disarm = allocator.refusing_allocator_disarm
disarm.argtypes = []
disarm.restype = ctypes.c_long

NEVER = 1 << 62


def outcome(call):
    try:
        return "result", call()
    except MemoryError:
        return "MemoryError", None
    except BaseException as error:  # reported, whatever it is
        return "raised", f"{type(error).__name__}: {error}"


def sweep(name, call):
    """What refusing each allocation of `call` gave that it must not have."""
    expected = call()
    arm(NEVER, 0)
    call()
    asked = disarm()
    wrong, refused = [], 0
    for only_that_one in (1, 0):
        for nth in range(1, asked + 2):
            print(name, nth, only_that_one, file=sys.stderr, flush=True)
            arm(nth, only_that_one)
            kind, value = outcome(call)
            disarm()
            refused += kind == "MemoryError"
            if kind == "MemoryError" or (kind == "result" and value == expected):
                continue
            wrong.append([nth, only_that_one, kind, str(value)[:300]])
    if outcome(call) != ("result", expected):
        wrong.append(["after", 0, "the next call differs", ""])
    return {"asked": asked, "refused": refused, "wrong": wrong[:20]}


def on_a_thread_that_called_before(work):
    found = {}
    thread = threading.Thread(target=lambda: found.update(work()))
    thread.start()
    thread.join()
    return found


def main():
    base = sys.argv[1]
    manifest = native.manifest_new("harbor", "character", "ada", "Ada")
    wide = json.loads(manifest)
    wide["properties"] = {f"p{i:03d}": {"n": i, "tags": ["a", "b"]} for i in range(200)}
    wide = json.dumps(wide)
    value = "[1.0, 1e16, .nan, -0.0, !color red, {k: v}]"
    calls = {
        "repo_list_entities": lambda: native.repo_list_entities(base, "harbor", "character"),
        "entity_type_list": lambda: native.entity_type_list(base, "harbor"),
        "list_repositories": lambda: native.list_repositories(base),
        "manifest_set_property": lambda: native.manifest_set_property(manifest, "p", value),
        "manifest_add_reference": lambda: native.manifest_add_reference(manifest, "r", value),
        "manifest_set_property on 200 properties": lambda: native.manifest_set_property(wide, "m", "{k: !t v, l: [1]}"),
    }
    report = {}
    for name, call in calls.items():
        report[f"{name} (main thread)"] = sweep(name, call)
        report[f"{name} (thread)"] = on_a_thread_that_called_before(lambda: {"sweep": sweep(name, call)})["sweep"]
    print(json.dumps(report))


if __name__ == "__main__":
    main()
