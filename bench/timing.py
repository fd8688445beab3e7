"""Timing shared by the Python side of the benchmarks; imported from the scripts' own folder."""

import time


def best_of(runs, work, before=None):
    """The shortest of `runs` timings of work(); before(), when given, runs untimed ahead of each."""
    best = float("inf")
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best
