"""The presign endpoint stand-in (tests/tools/presign_http) as a child process of a test.

Its script and the requests it recorded are files in a directory of the test's choice; the
script format is described in the stand-in program.
"""

import json
import os
import subprocess
import threading
import time

from mird_standin import TOOLS


class PresignServer:
    """The presign endpoint stand-in as a child process, scripted through a file."""

    def __init__(self, directory):
        self.script = os.path.join(directory, "presign-script.json")
        self.record = os.path.join(directory, "presign-record.jsonl")
        self.reset()
        self.process = subprocess.Popen([os.path.join(TOOLS, "presign_http"), self.script, self.record],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())
        self.origin = "http://127.0.0.1:%d" % self.port

    def reset(self, **script):
        with open(self.script + ".next", "w", encoding="utf-8") as handle:
            json.dump(script, handle)
        os.replace(self.script + ".next", self.script)
        open(self.record, "w").close()

    def requests(self):
        with open(self.record, encoding="utf-8") as handle:
            return [json.loads(line) for line in handle]

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        self.process.wait(timeout=10)


def header(request, name):
    return [value for key, value in request["headers"] if key.lower() == name]


def ticks_while(call):
    """Runs `call` while another Python thread ticks every 5 ms.

    Returns the call's duration and how many ticks fell inside it: many ticks mean the
    call released the interpreter lock while it waited."""
    stamps, stop = [], threading.Event()

    def count():
        while not stop.is_set():
            stamps.append(time.monotonic())
            time.sleep(0.005)

    worker = threading.Thread(target=count)
    worker.start()
    try:
        start = time.monotonic()
        call()
        end = time.monotonic()
    finally:
        stop.set()
        worker.join()
    return end - start, len([s for s in stamps if start < s < end])
