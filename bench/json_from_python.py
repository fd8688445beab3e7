"""MB/s of Python's json.loads and json.dumps on the texts of bench/json_bench.cpp.

Results are freed outside the timed region, as in the C++ benchmark.

Run with the 3.13 interpreter; compare with build-bench/bench/json_bench."""

import json
import time


def record(i):
    return (f'{{"id":{i},"name":"name {i}","score":{repr(i * 0.25)},"active":{"true" if i % 3 == 0 else "false"},'
            f'"tags":["t{i % 7}","t{i % 11}"],"note":"caf\\u00e9 \\"quoted\\" text"}}')


def wide_object(members):
    return "{" + ",".join(f'"member_{i:06d}":{record(i)}' for i in range(members)) + "}"


def nested_records(count):
    return "[" + ",".join('{"level":0,"child":{"level":1,"child":{"level":2,"child":{"level":3,"leaf":'
                          + record(i) + ',"n":[-1,0,1e-7]}}}}' for i in range(count)) + "]"


def best_of(runs, work):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
        del result
    return best


for name, text in [("wide object 10k", wide_object(10_000)), ("wide object 100k", wide_object(100_000)),
                   ("nested records 60k", nested_records(60_000))]:
    size = len(text.encode())
    value = json.loads(text)
    loads = best_of(5, lambda: json.loads(text))
    dumps = best_of(5, lambda: json.dumps(value, separators=(",", ":"), ensure_ascii=False))
    print(f"{name:20} {size:>10} bytes  loads {size / loads / 1e6:7.1f} MB/s ({loads * 1e3:7.1f} ms)"
          f"  dumps {size / dumps / 1e6:7.1f} MB/s")
