"""What a process holds after many fresh threads each made one large result and ended,
and what part of it is glibc's arenas keeping a freed top: glibc raises its mmap threshold,
for the whole process, to the size of any mapped block freed (the module's settle step
frees one of the result's size on purpose, and so does Python when it frees a str that
large), after which each thread's later blocks up to that size come from its arena, whose
top glibc then keeps. Setting MALLOC_MMAP_THRESHOLD_ fixes the threshold and turns that
off. Each row is a fresh process: THREADS threads in rounds of WIDTH at a time, each making
one ~28 MB result (manifest_bump_version on the 300k-wide manifest of
bench/repeated_calls_from_python.py) or, as the control, one str of
that size in pure Python; then the resident size and glibc's free bytes once all ended.
glibc gives each thread running at once an arena of its own, up to eight per processor, so
the wider the rounds, the more arenas keep a top.

    python3.13 bench/arenas_after_fresh_threads_from_python.py build/python [WIDTH]"""

import ctypes
import json
import os
import subprocess
import sys
import threading

from repeated_calls_from_python import manifest_text, resident_bytes

THREADS = 600
RESULT_BYTES = 28 << 20
FIXED_THRESHOLD = str(128 << 10)  # glibc's own starting value, kept fixed


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def resident_mb():
    return resident_bytes() / 2**20


def worker_main(kind, width):
    if kind == "module":
        from tev_sdk import _native as native

        text = manifest_text("300k-wide")
        make = lambda: len(native.manifest_bump_version(text))
    else:
        make = lambda: len("x" * RESULT_BYTES)
    before = resident_mb()
    for _ in range(THREADS // width):
        # Each thread takes its arena with a small allocation, and the round's threads meet
        # before any makes its result, so that each holds an arena of its own, as threads of
        # a server that run at once do (a call holds the interpreter lock, so threads that
        # came one after the other would share a few).
        met = threading.Barrier(width)

        def meet_then_make():
            bytearray(1 << 10)
            met.wait()
            make()

        threads = [threading.Thread(target=meet_then_make) for _ in range(width)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    print(json.dumps({"before": before, "after": resident_mb(), "free": info.fordblks / 2**20}))


def main(build, width):
    print(f"{THREADS} fresh threads, {width} at a time, each one ~{RESULT_BYTES >> 20} MB result")
    print(f"{'':40}{'resident before':>16}{'after':>10}{'glibc free':>12}")
    for kind in ("module", "python"):
        for threshold in (None, FIXED_THRESHOLD):
            env = dict(os.environ, PYTHONPATH=build)
            env.pop("MALLOC_MMAP_THRESHOLD_", None)
            if threshold:
                env["MALLOC_MMAP_THRESHOLD_"] = threshold
            out = subprocess.run([sys.executable, __file__, "--worker", kind, str(width)], env=env, check=True,
                                 capture_output=True, text=True).stdout
            got = json.loads(out)
            label = f"{kind}, " + (f"MALLOC_MMAP_THRESHOLD_={threshold}" if threshold else "glibc's default")
            print(f"{label:40}{got['before']:>13.0f} MB{got['after']:>7.0f} MB{got['free']:>9.0f} MB")


if __name__ == "__main__":
    if sys.argv[1] == "--worker":
        worker_main(sys.argv[2], int(sys.argv[3]))
    else:
        main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 8)
