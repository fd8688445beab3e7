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
from tev_sdk import _native as native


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


def commit_portrait(case, portrait, portrait_format):
    """Creates the repository "cast" under the case's base directory with the entity
    character/hero, whose committed representation "portrait" is the file `portrait`."""
    native.repo_init(case.base, "cast")
    created = json.loads(native.repo_create_entity(case.base, "cast", "character", "hero", "Hero", "ada"))
    manifest = native.manifest_set_representation(json.dumps(created["manifest"]), "portrait",
                                                  "blake3:" + "a" * 64, portrait_format, "portrait.png")
    native.repo_write_manifest(case.base, "cast", manifest)
    os.makedirs(case.path("cast", "character", "hero"))
    with open(case.path("cast", "character", "hero", "portrait.png"), "wb") as handle:
        handle.write(portrait)
    native.repo_commit_manifest(case.base, "cast", "character", "hero", "portrait", "ada", "[]")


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
