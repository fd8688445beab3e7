"""Repeated module calls on the same input as a Python caller pays for them: time and page
faults per call, beside json.loads, beside the same calls in a process whose C library keeps
all freed memory, and validation beside the fastest validators a Python user can pick here.

Rows, on manifests whose `properties` hold N string members (N = 10k and 100k):
manifest_bump_version, validate_manifest, manifest_from_yaml (on the manifest's YAML form),
manifest_to_yaml; manifest_bump_version and validate_manifest on 100k and 300k members that
each hold an object (3 MB and 30 MB of JSON), manifest_from_yaml on the YAML of such
manifests of about 1.1 MB and 11 MB; merge_merge and
merge_diff on a 10k-item list merged by key. Rows marked "in a thread" make every call in one
worker thread; "after a thread" in the main thread after a worker thread made one call.

Each row runs in fresh processes, so that no other row shapes their memory, all pinned to one
core: ours alone; ours in a process started with
GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000
(a C library that never gives freed memory back: an experiment, not a setting of ours); and,
for the reading rows, ours interleaved with json.loads on the same text in one process. Each
process makes one warm-up call of each side first; faults are the growth of
resource.getrusage(RUSAGE_SELF).ru_minflt over one call, the most over all timed calls.

Growth: the time of the larger size over the smaller, against the growth of the text, for
the JSON read (100k -> 300k members) and the YAML read (1.1 MB -> 11 MB).

Kept memory: for each of the largest calls (and merge_merge, merge_diff on 300k keyed items),
in a fresh process whose main thread made the call once, the growth of the process's resident
memory after a worker thread made it twice and dropped the results, against before the
worker's first call: while the worker lives (goal 64 MB) and after it ended and malloc_trim(0)
(goal 8 MB). Each figure is net of what the same worker keeps when Python alone makes and
drops a str of the result's size: the C library keeps freed blocks of a thread's arena for
that thread, whoever freed them, so that much of the caller's own result stays whatever the
module does.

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
from manifest_from_python import compact, manifest, small_properties, wide_properties  # noqa: E402

ROUNDS = 7
RUNS_PER_ROUND = 3
FAULT_GOAL = 16
LARGE_FAULT_GOAL = 1000
GROWTH_GOAL = 1.2
KEPT_GOAL_BYTES = 64 << 20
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


def manifest_text(size):
    """The manifest of a row's size: "10k" string members, or "300k-wide" members that each
    hold an object with a string, a list and a number."""
    count, _, shape = size.partition("-")
    members = int(count.removesuffix("k")) * 1000
    return compact(manifest(wide_properties(members) if shape == "wide" else string_members(members), 0))


# The manifest whose YAML text is about the size named.
YAML_MANIFESTS = {"1.1MB": "11k-wide", "11MB": "110k-wide"}
IN_A_THREAD = " in a thread"
AFTER_A_THREAD = " after a thread"


def row_inputs(name):
    """The call of a row and the text json.loads reads beside it (None for no anchor)."""
    import tev_sdk._native as native

    function, size = name.rsplit(" ", 1)
    if function in ("merge_merge", "merge_diff"):
        sides = [compact(keyed_items(int(size.removesuffix("k")) * 1000, side)) for side in range(3)]
        if function == "merge_diff":
            return lambda: native.merge_diff(MERGE_SCHEMA, sides[0], sides[1]), None
        return lambda: native.merge_merge(MERGE_SCHEMA, *sides), None
    if size in VALIDATION_TEXTS:
        text = VALIDATION_TEXTS[size]()
        return lambda: native.validate_manifest(text), None
    if size in YAML_MANIFESTS:
        yaml_text = native.manifest_to_yaml(manifest_text(YAML_MANIFESTS[size]))
        return lambda: native.manifest_from_yaml(yaml_text), None
    text = manifest_text(size)
    if function == "manifest_from_yaml":
        yaml_text = native.manifest_to_yaml(text)
        return lambda: native.manifest_from_yaml(yaml_text), None
    call = getattr(native, function)
    anchored = function in ("manifest_bump_version", "validate_manifest")
    return lambda: call(text), text if anchored else None


def input_bytes(name):
    """The size of the text a row's call reads."""
    import tev_sdk._native as native

    function, size = name.split()[:2]
    if size in YAML_MANIFESTS:
        return len(native.manifest_to_yaml(manifest_text(YAML_MANIFESTS[size])))
    text = manifest_text(size)
    return len(native.manifest_to_yaml(text) if function == "manifest_from_yaml" else text)


ROWS = [f"{function} {size}" for size in ("10k", "100k")
        for function in ("manifest_bump_version", "validate_manifest", "manifest_from_yaml", "manifest_to_yaml")]
ROWS += [f"{function} {size}" for function in ("manifest_bump_version", "validate_manifest")
         for size in ("100k-wide", "300k-wide")]
ROWS += ["manifest_from_yaml 1.1MB", "manifest_from_yaml 11MB", "manifest_bump_version 10k" + IN_A_THREAD,
         "manifest_bump_version 300k-wide" + IN_A_THREAD, "manifest_from_yaml 11MB" + IN_A_THREAD]
for function in ("merge_merge", "merge_diff"):
    ROWS += [f"{function} 10k", f"{function} 10k" + IN_A_THREAD, f"{function} 10k" + AFTER_A_THREAD]
GROWTH_ROWS = [("manifest_bump_version 100k-wide", "manifest_bump_version 300k-wide"),
               ("validate_manifest 100k-wide", "validate_manifest 300k-wide"),
               ("manifest_from_yaml 1.1MB", "manifest_from_yaml 11MB")]
KEPT_CALLS = ["manifest_bump_version 300k-wide", "manifest_from_yaml 11MB", "merge_merge 300k", "merge_diff 300k"]
KEPT_AFTER_GOAL_BYTES = 8 << 20


def thread_runner():
    """A function that runs work() in one thread that lives on, so that every call reaches
    the same thread, and returns its result."""
    import queue
    import threading

    requests, answers = queue.Queue(), queue.Queue()

    def serve():
        while True:
            work = requests.get()
            answers.put(work())

    threading.Thread(target=serve, daemon=True).start()

    def run(work):
        requests.put(work)
        return answers.get()

    return run


def run_in_a_thread_once(work):
    import threading

    thread = threading.Thread(target=work)
    thread.start()
    thread.join()


def worker_main(name):
    """A fresh process for one row, so that no other row's calls shape its memory: one
    warm-up call of each side, then one line per request line ("side runs" -> "seconds
    faults"); json.loads runs in the same process, interleaved with ours."""
    where = IN_A_THREAD if name.endswith(IN_A_THREAD) else AFTER_A_THREAD if name.endswith(AFTER_A_THREAD) else ""
    call, anchor_text = row_inputs(name[:len(name) - len(where)])
    sides = {"ours": call}
    if anchor_text is not None:
        sides["json.loads"] = lambda: json.loads(anchor_text)
    run = thread_runner() if where == IN_A_THREAD else lambda work: work()
    for side in sides.values():
        run(side)
    if where == AFTER_A_THREAD:
        run_in_a_thread_once(call)
    for line in sys.stdin:
        side, runs = line.split()
        print(*run(lambda: measure(int(runs), sides[side])), flush=True)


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
    print(f"{'':40} {'ours alone':>21} {'tuned':>10} {'ours/':>6} {'beside json.loads':>40}")
    print(f"{'row':40} {'time':>10} {'faults':>10} {'time':>10} {'tuned':>6} {'ours':>10} {'faults':>10} "
          f"{'loads':>10} {'faults':>10} {'ratio':>6}")
    results = []
    for name in ROWS:
        anchored = name.split()[0] in ("manifest_bump_version", "validate_manifest") and len(name.split()) == 2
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
        line = (f"{name:40} {ours * 1e3:7.3f} ms {faults_text(*ours_faults):>10} {tuned * 1e3:7.3f} ms "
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


def fault_goal(name):
    large = name.split()[1] in ("300k-wide", "11MB")
    return LARGE_FAULT_GOAL if large else FAULT_GOAL


def goal_lines(results):
    print("\ngoals (faults: the most of any repeated call, first/later in brackets)")
    for name, ours, ours_faults, tuned, _ in results:
        most = max(ours_faults)
        goal = fault_goal(name)
        print(f"  {name:40} faults {most:>6} ({faults_text(*ours_faults)}) <= {goal:<4} "
              f"{verdict(most <= goal):8} ours/tuned {ours / tuned:5.2f}x <= {TUNED_GOAL}x "
              f"{verdict(ours <= TUNED_GOAL * tuned)}")
    for name, _, _, _, beside in results:
        if beside is None:
            continue
        mixed, mixed_faults, loads = beside
        goal = 2.0 if name.split()[1] == "10k" else 4.0
        print(f"  {name:40} json.loads/ours {loads / mixed:5.2f}x >= {goal}x {verdict(loads >= goal * mixed):8}"
              f" (our faults beside json.loads {faults_text(*mixed_faults)})")
    times = {name: ours for name, ours, *_ in results}
    print(f"\n{'growth':58} {'text':>7} {'time':>7} {'time/text':>10} goal")
    for smaller, larger in GROWTH_ROWS:
        text = input_bytes(larger) / input_bytes(smaller)
        time_growth = times[larger] / times[smaller]
        print(f"  {smaller + ' -> ' + larger.split()[1]:56} {text:6.2f}x {time_growth:6.2f}x {time_growth / text:9.2f}x "
              f"<= {GROWTH_GOAL}x {verdict(time_growth <= GROWTH_GOAL * text)}")


def resident_bytes():
    with open("/proc/self/statm", encoding="ascii") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def kept_main(name, result_size):
    """A fresh process: the main thread makes the call once; then a worker thread makes it
    twice, dropping its results, and the growth of resident memory against before the
    worker's first call is taken while the worker lives and again after it ended and
    malloc_trim(0). With a result size given, Python alone makes and drops a str of that
    size instead: what the C library keeps of the caller's own result in that thread."""
    import ctypes
    import gc
    import threading

    call = (lambda: "x" * int(result_size)) if result_size else row_inputs(name)[0]
    call()
    gc.collect()
    before = resident_bytes()
    alive = []
    measured, done = threading.Event(), threading.Event()

    def work():
        call()
        call()
        gc.collect()
        alive.append(resident_bytes() - before)
        measured.set()
        done.wait()

    thread = threading.Thread(target=work)
    thread.start()
    measured.wait()
    done.set()
    thread.join()
    gc.collect()
    ctypes.CDLL(None).malloc_trim(0)
    print(alive[0], resident_bytes() - before, flush=True)


def kept_growth(name, result_size=""):
    child = subprocess.run([sys.executable, os.path.abspath(__file__), "--kept", name, str(result_size)], check=True,
                           capture_output=True, text=True, preexec_fn=first_allowed_cpu)
    return [int(field) for field in child.stdout.split()]


def kept_table():
    print(f"\n{'kept by a worker thread that made the call twice':50}{'while alive: ours':>18}{'str alone':>11}"
          f"{'net':>9}{'':10}{'after it ended: ours':>21}{'str alone':>11}{'net':>9}")
    for name in KEPT_CALLS:
        ours = kept_growth(name)
        alone = kept_growth(name, len(row_inputs(name)[0]()))
        line = f"  {name:48}"
        for index, goal in enumerate((KEPT_GOAL_BYTES, KEPT_AFTER_GOAL_BYTES)):
            net = ours[index] - alone[index]
            line += (f"{ours[index] / 2**20:15.1f} MB{alone[index] / 2**20:8.1f} MB{net / 2**20:6.1f} MB"
                     f" <= {goal >> 20} MB {verdict(net <= goal):8}")
        print(line, flush=True)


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
    kept_table()
    with tempfile.TemporaryDirectory() as directory:
        validator_table(directory)


if __name__ == "__main__":
    # Only a run without arguments starts children, so a child can never start more.
    if len(sys.argv) == 1:
        main()
    elif len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker_main(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "--kept":
        kept_main(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "--validators":
        validators_main(sys.argv[2])
    else:
        sys.exit(f"unknown arguments: {sys.argv[1:]}")
