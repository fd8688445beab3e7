"""A test case base that points the module at the mird stand-in, in a private world.

Each test gets a fresh temporary directory holding the stand-in's state, a HOME without
provider configuration, a TMPDIR of its own and a `repos` base directory; the process
environment and working directory are restored afterwards.
"""

import json
import os
import shutil
import tempfile
import unittest

SERVER = "mird://127.0.0.1:41337"
BUILD = os.environ.get("TEV_BUILD_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
# The stand-ins as the build made them runnable, each on the interpreter chosen at configuration.
TOOLS = os.environ.get("TEV_TEST_TOOLS_DIR", os.path.join(BUILD, "tests", "tools"))
# How long a test waits for a stand-in or a child before it fails instead of hanging:
# generous, so that only an event that never comes runs into it.
HANG_BOUND = 60
CLEARED = ["TEV_DIR", "TEV_INIT_BASE_DIR", "TEV_WORKSPACE_ID", "MIRD_STANDIN_FAULTS", "USERPROFILE"]


class StandInCase(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tev-py-")
        self.addCleanup(shutil.rmtree, self.top, ignore_errors=True)
        saved_env = dict(os.environ)
        saved_cwd = os.getcwd()
        self.addCleanup(os.chdir, saved_cwd)
        self.addCleanup(self._restore_env, saved_env)
        self.state = os.path.join(self.top, "state")
        self.tmp = os.path.join(self.top, "tmp")
        self.base = os.path.join(self.top, "repos")
        for directory in (self.state, self.tmp, os.path.join(self.top, "home"), self.base):
            os.makedirs(directory)
        for name in CLEARED:
            os.environ.pop(name, None)
        os.environ.update({
            "HOME": os.path.join(self.top, "home"),
            "TMPDIR": self.tmp,
            "TEVMIRD_CLI": os.path.join(TOOLS, "mird"),
            "MIRD_STANDIN_HOME": self.state,
            "TEV_MIRD_URL_BASE": SERVER,
        })

    @staticmethod
    def _restore_env(saved):
        os.environ.clear()
        os.environ.update(saved)

    def runs(self):
        """The argument lists of the tool runs since the last call, in order."""
        log = os.path.join(self.state, "invocations.jsonl")
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as handle:
            out = [json.loads(line)["argv"] for line in handle]
        os.remove(log)
        return out

    def faults(self, *faults):
        os.environ["MIRD_STANDIN_FAULTS"] = json.dumps(list(faults))

    def path(self, *parts):
        return os.path.join(self.base, *parts)

    def read(self, *parts):
        with open(self.path(*parts), encoding="utf-8") as handle:
            return handle.read()

    def assert_value_error(self, call, message):
        with self.assertRaises(ValueError) as caught:
            call()
        self.assertEqual(caught.exception.args, (message,))
        return caught.exception

    def tree(self, directory=None):
        """Every path under the directory (the temp top by default), relative, sorted."""
        directory = directory or self.top
        out = []
        for root, dirs, files in os.walk(directory):
            for name in dirs + files:
                out.append(os.path.relpath(os.path.join(root, name), directory))
        return sorted(out)
