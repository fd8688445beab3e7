"""The gRPC stand-in Mird server program (tev_grpc_standin) as a child process of a test.

The fixture format is described in tests/core/support/grpc_standin_fixture.h. Every call the
server receives is recorded; `calls()` gives them as dicts with "method" (the short name),
"requests" (bytes) and "metadata" (list of [key, value]; "-bin" values as bytes). Given a
`hold` path, the server holds every call recorded while a file is there until it is removed.
"""

import json
import os
import subprocess
import tempfile

from mird_standin import HANG_BOUND, TOOLS

PROGRAM = os.path.join(TOOLS, "tev_grpc_standin")


class GrpcStandIn:
    def __init__(self, fixture, hold=None):
        self.dir = tempfile.mkdtemp(prefix="tev-grpc-standin-")
        fixture_path = os.path.join(self.dir, "fixture.json")
        self.record = os.path.join(self.dir, "calls.jsonl")
        with open(fixture_path, "w", encoding="utf-8") as handle:
            json.dump(fixture, handle)
        held = ["--hold", hold] if hold is not None else []
        # In a sanitized build the program carries the sanitizer's runtime, and refuses a
        # second one: the copy preloaded into the tests' interpreters stays out of it.
        environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self.process = subprocess.Popen([PROGRAM, fixture_path, "--record", self.record] + held, env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.stop()
            raise RuntimeError("the gRPC stand-in did not start")
        self.port = json.loads(line)["port"]
        self.url = f"mird://127.0.0.1:{self.port}"
        self.seen = 0

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=HANG_BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def calls(self):
        """The calls received since the last `calls()`, in order."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as handle:
            lines = handle.readlines()[self.seen:]
        self.seen += len(lines)
        out = []
        for line in lines:
            call = json.loads(line)
            out.append({
                "method": call["method"].rsplit("/", 1)[-1],
                "requests": [bytes.fromhex(request) for request in call["requests"]],
                "metadata": [[key, bytes.fromhex(value) if key.endswith("-bin") else value]
                             for key, value in call["metadata"]],
            })
        return out


def values(call, key):
    return [value for name, value in call["metadata"] if name == key]
