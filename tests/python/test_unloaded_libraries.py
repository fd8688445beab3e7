"""Libraries with thread-local storage of their own, loaded before the module and unloaded
after it (as ctypes, cffi and plugin loaders do), loaded again, or replaced by another that
takes their place, leave every new thread able to call the module.

The loading and unloading run in a child interpreter, so that a thread the module kills
fails this test only."""

import os
import subprocess
import sys
import unittest

from mird_standin import HANG_BOUND, TOOLS

PROBES = [os.path.join(TOOLS, f"libtev_thread_local_probe_{name}.so") for name in ("a", "b")]

CHILD = r"""
import _ctypes
import ctypes
import sys
import threading

first, second = sys.argv[1:3]


def load(path):
    library = ctypes.CDLL(path)
    assert library.touch() == 1
    return library


def unload(library):
    _ctypes.dlclose(library._handle)


answers = []


def on_a_new_thread():
    thread = threading.Thread(target=lambda: answers.append(native.entity_type_parse("character")))
    thread.start()
    thread.join()


a = load(first)
from tev_sdk import _native as native

on_a_new_thread()
unload(a)
on_a_new_thread()
b = load(second)  # may take the module id the first gave back
on_a_new_thread()
a = load(first)
on_a_new_thread()
unload(b)
unload(a)
on_a_new_thread()
print(",".join(answers))
"""


class UnloadedLibraryTest(unittest.TestCase):
    def test_new_threads_call_after_libraries_loaded_before_the_module_come_and_go(self):
        child = subprocess.run([sys.executable, "-c", CHILD, *PROBES], capture_output=True, text=True,
                               timeout=HANG_BOUND)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.strip(), ",".join(['"character"'] * 5))


if __name__ == "__main__":
    unittest.main()
