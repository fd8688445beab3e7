"""Large results on fresh threads, as a server that starts a thread for each request pays
for them: the median time of one call made by each of many fresh threads, one after the
other, for two or more builds of the module side by side.

Cases: manifest_bump_version with a 256 KiB result, a merge whose conflicts come to 2 MiB,
a diff of 6 MiB. Each worker process makes one warm-up call of each case on its main thread,
then CALLS fresh threads make one call each, timed by the clock and by the thread's own CPU
time (which page faults count in, and time the thread waited for a processor does not).
Rounds interleave the builds, the first build running twice in each, so that the ratio of
the first build to itself shows how far the machine's noise reaches; each keeps its best
median. Ratios are against the first build given, with the goal of at most 1.1.

    taskset -c 6,7 python3.13 bench/fresh_threads_from_python.py BEFORE/python build/python"""

import json
import os
import statistics
import subprocess
import sys
import threading
import time

ROUNDS = 9
CALLS = 40
GOAL = 1.1
SCHEMA = json.dumps({"schema": {"version": "1", "properties": {
    "items": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def manifest(members):
    properties = {f"trait_{i:05d}": {"note": f"entry {i}", "weight": 0.25 * i} for i in range(members)}
    return compact({"id": "tev://w/character/c", "name": "C", "entity_type": "character", "version": 1,
                    "properties": properties, "representations": {}})


def items(count, value):
    return compact({"items": [{"id": f"k{i:06d}", "name": f"item {i}", "value": value(i)} for i in range(count)]})


def case_call(case):
    """The call of a case; its result is about the size the case names."""
    from tev_sdk import _native as native

    if case == "manifest_bump_version 256 KiB":
        text = manifest(5_100)
        return lambda: native.manifest_bump_version(text)
    if case == "merge_merge 2 MiB of conflicts":
        sides = [items(9_000, value) for value in (lambda i: i, lambda i: -i, lambda i: i + 1)]
        return lambda: native.merge_merge(SCHEMA, *sides)
    base, candidate = items(17_000, lambda i: i), items(17_000, lambda i: -i - 1)
    return lambda: native.merge_diff(SCHEMA, base, candidate)


CASES = ["manifest_bump_version 256 KiB", "merge_merge 2 MiB of conflicts", "merge_diff 6 MiB"]


def worker_main(case):
    call = case_call(case)
    size = len(call())
    clock, cpu = [], []
    for _ in range(CALLS):
        def timed():
            start, start_cpu = time.perf_counter(), time.thread_time()
            call()
            cpu.append(time.thread_time() - start_cpu)
            clock.append(time.perf_counter() - start)

        thread = threading.Thread(target=timed)
        thread.start()
        thread.join()
    print(json.dumps({"clock": statistics.median(clock), "cpu": statistics.median(cpu), "size": size}))


def measure(build, case):
    env = dict(os.environ, PYTHONPATH=build)
    out = subprocess.run([sys.executable, __file__, "--worker", case], env=env, check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)


def main(builds):
    # The first build again, as its own control.
    runs = [(builds[0], "control")] + [(build, build) for build in builds]
    best = {(label, case, clock): float("inf") for _, label in runs for case in CASES for clock in ("clock", "cpu")}
    sizes = {}
    for _ in range(ROUNDS):
        for case in CASES:
            for build, label in runs:
                got = measure(build, case)
                for clock in ("clock", "cpu"):
                    best[label, case, clock] = min(best[label, case, clock], got[clock])
                sizes[case] = got["size"]
    first = builds[0]
    labels = [label for _, label in runs[1:]] + ["control"]
    print(f"one call per fresh thread, median, best of {ROUNDS} rounds; ratios against {first}")
    for clock, title in (("cpu", "thread CPU time"), ("clock", "clock time")):
        print(f"{title:44}" + "".join(f"{label[-26:]:>28}" for label in labels))
        for case in CASES:
            row = f"{case + f' ({sizes[case] / 2**20:.2f} MiB)':44}"
            for label in labels:
                value = best[label, case, clock]
                ratio = value / best[first, case, clock]
                row += f"{value * 1e3:>14.2f} ms {ratio:>5.2f}x" + ("   " if ratio <= GOAL else " !!")
            print(row)
    print(f"goal: each build within {GOAL}x of {first}; \"control\" is {first} run again")


if __name__ == "__main__":
    if sys.argv[1] == "--worker":
        worker_main(sys.argv[2])
    else:
        main(sys.argv[1:])
