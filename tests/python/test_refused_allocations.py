"""An allocation refused by the C allocator at any point of a call (the C library's own,
libyaml's or the C++ runtime's; the module's mapped call storage is not refused here) gives
MemoryError or the call's whole result, never a different result or an error that reads as
an answer, and never ends the process. Directory listings and values
read as YAML, whose readers once took running out of memory for "nothing there" or "not
YAML", are swept allocation by allocation in an interpreter with a refusing allocator
preloaded (tests/tools/refusing_allocator.c)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from mird_standin import HANG_BOUND, TOOLS
from sanitizer import SANITIZED

ALLOCATOR = os.path.join(TOOLS, "libtev_refusing_allocator.so")
SWEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "refusal_sweep.py")


def touch(*parts):
    os.makedirs(os.path.dirname(os.path.join(*parts)), exist_ok=True)
    with open(os.path.join(*parts), "w", encoding="utf-8"):
        pass


@unittest.skipIf(SANITIZED, "a sanitizer's runtime brings its own allocator")
class RefusedAllocationTest(unittest.TestCase):
    def test_every_refused_allocation_gives_the_result_or_memory_error(self):
        base = tempfile.mkdtemp(prefix="tev-refused-")
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        for entity in ("ada", "bo", "cy"):
            touch(base, "harbor", "character", f"{entity}.yaml")
        touch(base, "harbor", "location", ".entity-type")
        touch(base, "harbor", "scene", "notes.txt")
        touch(base, "harbor", "repository.yaml")
        touch(base, "quay", "repository.yaml")
        env = dict(os.environ, LD_PRELOAD=ALLOCATOR, TEV_RESOLVE_SOURCE="local")
        child = subprocess.run([sys.executable, SWEEP, base], capture_output=True, text=True, env=env,
                               timeout=HANG_BOUND * 4)
        last = child.stderr.strip().splitlines()[-3:]
        self.assertEqual(child.returncode, 0, f"the sweep ended at {last}")
        report = json.loads(child.stdout)
        self.assertEqual(len(report), 12)
        for name, found in report.items():
            with self.subTest(name):
                self.assertEqual(found["wrong"], [])
                self.assertGreater(found["refused"], 0)


if __name__ == "__main__":
    unittest.main()
