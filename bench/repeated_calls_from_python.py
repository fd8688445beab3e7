"""Repeated module calls on the same input as a Python caller pays for them: time and page
faults per call, beside json.loads, beside the same calls in a process whose C library keeps
all freed memory, and validation beside the fastest validators a Python user can pick here.

Rows, on manifests whose `properties` hold N string members (N = 10k and 100k):
manifest_bump_version, validate_manifest, manifest_from_yaml (on the manifest's YAML form),
manifest_to_yaml; and merge_merge on a 10k-item list merged by key.

Each row runs in fresh processes, so that no other row shapes their memory, all pinned to one
core: ours alone; ours in a process started with
GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000
(a C library that never gives freed memory back: an experiment, not a setting of ours); and,
for the reading rows, ours interleaved with json.loads on the same text in one process. Each
process makes one warm-up call of each side first; faults are the growth of
resource.getrusage(RUSAGE_SELF).ru_minflt over one call, the most over all timed calls.

Validation against other validators, run in the system Python 3.11 (VALIDATOR_PYTHON, default
/usr/bin/python3) as a child process, on the typical (2 KB) and large (1.26 MB) manifests of
bench/manifest_from_python.py:
- rapidjson.Validator (Debian python3-rapidjson) given the module's manifest schema with
  "$schema" set to draft-04, called on the text;
- ujson.loads (python3-ujson) followed by a fastjsonschema validator (python3-fastjsonschema)
  compiled from the same schema.
Install them with: apt-get install python3-rapidjson python3-ujson python3-fastjsonschema

Rounds interleave every side; each keeps its best time. Every figure is printed against its
goal. Pin the run to quiet cores, for instance:
    PYTHONPATH=build/python taskset -c 6,7 python3.13 bench/repeated_calls_from_python.py"""

import json
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from manifest_from_python import compact, manifest, small_properties  # noqa: E402

ROUNDS = 7
RUNS_PER_ROUND = 3
FAULT_GOAL = 16
TUNED_GOAL = 1.2
TUNABLES = "glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000"
DRAFT_04 = "http://json-schema.org/draft-04/schema#"


def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def measure(runs, work):
    """Best time, the first call's faults and the most faults of a later call over `runs`
    calls of work(); results are dropped untimed."""
    best = float("inf")
    each = []
    for _ in range(runs):
        before = faults()
        start = time.perf_counter()
        result = work()
        elapsed = time.perf_counter() - start
        each.append(faults() - before)
        del result
        best = min(best, elapsed)
    return best, each[0], max(each[1:], default=0)


def string_members(count):
    return {f"key_{i:06d}": f"value {i:06d}" for i in range(count)}


def keyed_items(count, side):
    items = []
    for i in range(count):
        changed = side != 0 and i % 50 == side * 7
        items.append({"id": f"k{1000000 + i}", "name": f"item {i}", "value": -i if changed else i, "tags": ["a", "b"]})
    if side != 0:
        items += [{"id": f"k{1000000 + count * side * 10 + i}", "name": "new", "value": i, "tags": []}
                  for i in range(count // 100)]
    return {"items": items}


MERGE_SCHEMA = json.dumps({"schema": {"version": "1", "properties": {
    "items": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})


# The typical and large manifests of bench/manifest_from_python.py.
VALIDATION_TEXTS = {"typical": lambda: compact(manifest(small_properties(12), 4)),
                    "large": lambda: compact(manifest(small_properties(6_000), 5_000))}


def manifest_text(count):
    return compact(manifest(string_members(count), 0))


def row_inputs(name):
    """The call of a row and the text json.loads reads beside it (None for no anchor)."""
    import tev_sdk._native as native

    function, size = name.rsplit(" ", 1)
    if function == "merge_merge":
        sides = [compact(keyed_items(10_000, side)) for side in range(3)]
        return lambda: native.merge_merge(MERGE_SCHEMA, *sides), None
    if size in VALIDATION_TEXTS:
        text = VALIDATION_TEXTS[size]()
        return lambda: native.validate_manifest(text), None
    text = manifest_text(10_000 if size == "10k" else 100_000)
    if function == "manifest_from_yaml":
        yaml_text = native.manifest_to_yaml(text)
        return lambda: native.manifest_from_yaml(yaml_text), None
    call = getattr(native, function)
    anchored = function in ("manifest_bump_version", "validate_manifest")
    return lambda: call(text), text if anchored else None


ROWS = [f"{function} {size}" for size in ("10k", "100k")
        for function in ("manifest_bump_version", "validate_manifest", "manifest_from_yaml", "manifest_to_yaml")]
ROWS.append("merge_merge 10k")


def worker_main(name):
    """A fresh process for one row, so that no other row's calls shape its memory: one
    warm-up call of each side, then one line per request line ("side runs" -> "seconds
    faults"); json.loads runs in the same process, interleaved with ours."""
    call, anchor_text = row_inputs(name)
    sides = {"ours": call}
    if anchor_text is not None:
        sides["json.loads"] = lambda: json.loads(anchor_text)
    for side in sides.values():
        side()
    for line in sys.stdin:
        side, runs = line.split()
        print(*measure(int(runs), sides[side]), flush=True)


def validators_main(directory):
    """Child process in Python 3.11: times the other validators on request."""
    import fastjsonschema
    import rapidjson
    import ujson

    with open(os.path.join(directory, "schema.json"), encoding="utf-8") as handle:
        schema_text = handle.read()
    rapid = rapidjson.Validator(schema_text)
    fast = fastjsonschema.compile(json.loads(schema_text))
    sides = {"rapidjson.Validator": rapid, "ujson+fastjsonschema": lambda text: fast(ujson.loads(text))}
    texts = {}
    for line in sys.stdin:
        side, name, runs = line.rstrip("\n").split("\t")
        if name not in texts:
            with open(os.path.join(directory, name + ".json"), encoding="utf-8") as handle:
                texts[name] = handle.read()
            for check in sides.values():
                check(texts[name])  # raises unless the text is valid
        text = texts[name]
        seconds = measure(int(runs), lambda: sides[side](text))[0]
        print(seconds, flush=True)


def first_allowed_cpu():
    # Every side runs on the same core: the cores of one machine need not be equally fast.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


class Child:
    """A helper process answering one line per request line."""

    def __init__(self, argv, env=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env,
                                        preexec_fn=first_allowed_cpu)

    def ask(self, request):
        self.process.stdin.write(request + "\n")
        self.process.stdin.flush()
        return [float(field) for field in self.process.stdout.readline().split()]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def worker(name, env=None):
    return Child([sys.executable, os.path.abspath(__file__), "--worker", name], env=env)


def verdict(met):
    return "met" if met else "NOT met"


def best_of_rounds(requests, runs):
    """For each (child, side) over interleaved rounds: the best time, the faults of the first
    call after the warm-up, and the most faults of any later call."""
    best = []
    for round_index in range(ROUNDS):
        for index, (child, side) in enumerate(requests):
            seconds, first, later = child.ask(f"{side} {runs}")
            if round_index == 0:
                best.append([seconds, int(first), int(later)])
                continue
            mine = best[index]
            mine[0] = min(mine[0], seconds)
            mine[2] = max(mine[2], int(first), int(later))
    return best


def faults_text(first, later):
    return f"{first}/{later}"


def row_table():
    """Ours alone in a fresh process (time and faults), the same in a fresh process with the
    tunables, and ours beside json.loads in a third (the speed ratio and ours' faults there).
    Faults are shown as first/later: the first call after the warm-up, then the most of any
    later one."""
    tuned_env = dict(os.environ, GLIBC_TUNABLES=TUNABLES)
    print(f"{'':27} {'ours alone':>21} {'tuned':>10} {'ours/':>6} {'beside json.loads':>40}")
    print(f"{'row':27} {'time':>10} {'faults':>10} {'time':>10} {'tuned':>6} {'ours':>10} {'faults':>10} "
          f"{'loads':>10} {'faults':>10} {'ratio':>6}")
    results = []
    for name in ROWS:
        anchored = name.split()[0] in ("manifest_bump_version", "validate_manifest")
        children = [worker(name), worker(name, tuned_env)] + ([worker(name)] if anchored else [])
        requests = [(children[0], "ours"), (children[1], "ours")]
        if anchored:
            requests += [(children[2], "ours"), (children[2], "json.loads")]
        try:
            measured = best_of_rounds(requests, RUNS_PER_ROUND)
        finally:
            for child in children:
                child.close()
        (ours, *ours_faults), (tuned, *_) = measured[:2]
        line = (f"{name:27} {ours * 1e3:7.3f} ms {faults_text(*ours_faults):>10} {tuned * 1e3:7.3f} ms "
                f"{ours / tuned:5.2f}x")
        beside = None
        if anchored:
            (mixed, *mixed_faults), (loads, *loads_faults) = measured[2:]
            beside = (mixed, mixed_faults, loads)
            line += (f" {mixed * 1e3:7.3f} ms {faults_text(*mixed_faults):>10} {loads * 1e3:7.3f} ms "
                     f"{faults_text(*loads_faults):>10} {loads / mixed:5.2f}x")
        print(line, flush=True)
        results.append((name, ours, ours_faults, tuned, beside))
    return results


def goal_lines(results):
    print("\ngoals (faults: the most of any repeated call, first/later in brackets)")
    for name, ours, ours_faults, tuned, _ in results:
        most = max(ours_faults)
        print(f"  {name:27} faults {most:>6} ({faults_text(*ours_faults)}) <= {FAULT_GOAL:<4} "
              f"{verdict(most <= FAULT_GOAL):8} ours/tuned {ours / tuned:5.2f}x <= {TUNED_GOAL}x "
              f"{verdict(ours <= TUNED_GOAL * tuned)}")
    for name, _, _, _, beside in results:
        if beside is None:
            continue
        mixed, mixed_faults, loads = beside
        goal = 2.0 if name.endswith("10k") else 4.0
        print(f"  {name:27} json.loads/ours {loads / mixed:5.2f}x >= {goal}x {verdict(loads >= goal * mixed):8}"
              f" (our faults beside json.loads {faults_text(*mixed_faults)})")


def validator_table(directory):
    import tev_sdk._native as native

    schema = json.loads(native.manifest_schema_json())
    schema["$schema"] = DRAFT_04
    with open(os.path.join(directory, "schema.json"), "w", encoding="utf-8") as handle:
        json.dump(schema, handle)
    python = os.environ.get("VALIDATOR_PYTHON", "/usr/bin/python3")
    theirs_child = Child([python, os.path.abspath(__file__), "--validators", directory])
    print(f"\n{'validate_manifest vs':22} {'case':8} {'bytes':>9} {'ours':>11} {'theirs':>11} {'ratio':>7} goal")
    runs = RUNS_PER_ROUND * 10
    others = (("rapidjson.Validator", 1.5), ("ujson+fastjsonschema", None))
    try:
        for size in ("typical", "large"):
            name = f"validate_manifest {size}"
            text = VALIDATION_TEXTS[size]()
            assert native.validate_manifest(text) == '{"valid":true}', name
            with open(os.path.join(directory, size + ".json"), "w", encoding="utf-8") as handle:
                handle.write(text)
            ours_child = worker(name)
            try:
                ours = float("inf")
                theirs = {side: float("inf") for side, _ in others}
                for _ in range(ROUNDS):
                    ours = min(ours, ours_child.ask(f"ours {runs}")[0])
                    for side, _ in others:
                        theirs[side] = min(theirs[side], theirs_child.ask(f"{side}\t{size}\t{runs}")[0])
            finally:
                ours_child.close()
            for side, goal in others:
                ratio = theirs[side] / ours
                goal_text = f"{goal}x {verdict(ratio >= goal)}" if goal else "(anchor)"
                print(f"{side:22} {size:8} {len(text.encode()):>9} {ours * 1e6:8.1f} µs {theirs[side] * 1e6:8.1f} µs "
                      f"{ratio:6.2f}x {goal_text}", flush=True)
    finally:
        theirs_child.close()


def main():
    import tempfile

    results = row_table()
    goal_lines(results)
    with tempfile.TemporaryDirectory() as directory:
        validator_table(directory)


if __name__ == "__main__":
    # Only a run without arguments starts children, so a child can never start more.
    if len(sys.argv) == 1:
        main()
    elif len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker_main(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "--validators":
        validators_main(sys.argv[2])
    else:
        sys.exit(f"unknown arguments: {sys.argv[1:]}")
