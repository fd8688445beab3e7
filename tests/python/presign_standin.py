"""The presign endpoint stand-in (tests/tools/presign_http) as a child process of a test.

Its script and the requests it recorded are files in a directory of the test's choice; the
script format is described in the stand-in program.
"""

import json
import os
import subprocess
import threading

from mird_standin import HANG_BOUND, TOOLS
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
        self.process.wait(timeout=HANG_BOUND)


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


def released_by_another_thread(server, call):
    """Runs `call`, whose presign request the stand-in holds until another Python thread,
    having seen the request arrive, releases it.

    That thread can run only while the call has let go of the interpreter lock: a call
    that kept it would get the stand-in's "never released" answer instead of its reply.
    Returns the call's result."""
    release = server.script + ".release"
    server.reset(responses=[{"default": True, "hold": {"file": release}}])
    done = threading.Event()

    def release_once_arrived():
        while not server.requests():
            if done.wait(0.005):
                return
        open(release, "w").close()

    releaser = threading.Thread(target=release_once_arrived)
    releaser.start()
    try:
        return call()
    finally:
        done.set()
        releaser.join()
        if os.path.exists(release):
            os.remove(release)
