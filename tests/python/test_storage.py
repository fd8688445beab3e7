"""Media storage functions: storage_config and ingest_media.

The storage engine is configured once per process, so every case runs in a fresh
interpreter with an environment of its own. S3 cases run against a moto server with
signature checking on, and read what was stored back through boto3."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from mird_standin import HANG_BOUND, TOOLS

STORAGE_VARIABLES = ("TEV_STORAGE_BACKEND", "TEV_S3_BUCKET", "TEV_DIR", "HOME", "USERPROFILE")

PRELUDE = textwrap.dedent("""\
    import json, os, sys
    from tev_sdk import _native as native

    def attempt(function, *args):
        try:
            return ["ok", function(*args)]
        except BaseException as error:
            return [type(error).__name__, str(error)]

    def report(value):
        print(json.dumps(value))
    """)


def run_fresh(code, env, cwd=None):
    """Runs `code` after PRELUDE in a new interpreter whose storage and AWS variables are
    exactly those of `env`; returns the JSON value it reports."""
    child_env = {name: value for name, value in os.environ.items()
                 if name not in STORAGE_VARIABLES and not name.startswith("AWS_")}
    child_env.update(env)
    done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], env=child_env, cwd=cwd,
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"child failed ({done.returncode}):\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


class TempTree(unittest.TestCase):
    def setUp(self):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tev-storage-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)

    def read(self, *parts):
        with open(os.path.join(self.tmp, *parts), "rb") as handle:
            return handle.read()


class ConfigurationTest(TempTree):
    def test_default_is_local_under_home(self):
        config = run_fresh("report(native.storage_config())", {"HOME": self.home})
        base = os.path.join(self.home, ".tev")
        self.assertEqual(config, '{"backend":"local","base_dir":"%s","assets_prefix":".tev-assets","bucket":""}' % base)
        self.assertTrue(os.path.isdir(os.path.join(base, ".tev-assets")))
        self.assertEqual(self.read("home", ".tev", ".gitignore"), b".tev-assets/\n")

    def test_backends_and_base_directories(self):
        cwd = os.path.join(self.tmp, "cwd")
        os.mkdir(cwd)
        s3 = {"TEV_S3_BUCKET": "media", "AWS_ENDPOINT_URL": "http://127.0.0.1:9"}
        cases = [
            ({"TEV_STORAGE_BACKEND": "LOCAL", "TEV_DIR": os.path.join(self.tmp, "x")},
             ["local", os.path.join(self.tmp, "x"), ""]),
            ({"TEV_DIR": ""}, ["local", cwd, ""]),
            ({"TEV_DIR": "~"}, ["local", os.path.join(cwd, "~"), ""]),
            ({"TEV_DIR": "~/y"}, ["local", os.path.join(self.home, "y"), ""]),
            (dict(s3, TEV_STORAGE_BACKEND="S3"), ["s3", "", "media"]),
            (dict(s3, TEV_STORAGE_BACKEND="s3", TEV_S3_BUCKET="other"), ["s3", "", "other"]),
        ]
        for env, (backend, base_dir, bucket) in cases:
            with self.subTest(env=env):
                config = json.loads(run_fresh("report(native.storage_config())", dict(env, HOME=self.home), cwd))
                self.assertEqual(list(config), ["backend", "base_dir", "assets_prefix", "bucket"])
                self.assertEqual(config, {"backend": backend, "base_dir": base_dir,
                                          "assets_prefix": ".tev-assets", "bucket": bucket})
                if backend == "local":
                    self.assertTrue(os.path.isdir(os.path.join(base_dir, ".tev-assets")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tev")))

    def test_a_failed_configuration_fails_every_call(self):
        bad = os.path.join(self.tmp, "bad")
        os.mkdir(bad)
        with open(os.path.join(bad, ".gitignore"), "wb") as handle:
            handle.write(b"dist/\n\xff\xfe\n")
        prefix = "storage initialisation failed: "
        cases = [
            ({"TEV_STORAGE_BACKEND": " s3"},
             prefix + prefix + "unknown storage backend ' s3'; expected 'local' or 's3'"),
            ({"TEV_STORAGE_BACKEND": "Ftp"}, prefix + prefix + "unknown storage backend 'ftp'; expected 'local' or 's3'"),
            ({"TEV_STORAGE_BACKEND": "s3"}, prefix + "required environment variable `TEV_S3_BUCKET` is not set"),
            ({"TEV_DIR": bad}, prefix + "I/O error: stream did not contain valid UTF-8"),
        ]
        code = """
            outcomes = [attempt(native.storage_config), attempt(native.ingest_media, b"x", "png")]
            os.environ.update(TEV_STORAGE_BACKEND="local", TEV_S3_BUCKET="b", TEV_DIR=os.environ["HOME"])
            outcomes += [attempt(native.ingest_media, b"x", "png"), attempt(native.storage_config)]
            report(outcomes)
            """
        for env, message in cases:
            with self.subTest(env=env):
                outcomes = run_fresh(code, dict(env, HOME=self.home))
                self.assertEqual(outcomes, [["ValueError", message]] * 4)
        self.assertEqual(os.listdir(self.home), [])
        self.assertEqual(self.read("bad", ".gitignore"), b"dist/\n\xff\xfe\n")

    def test_gitignore_entry(self):
        cases = [
            (None, b".tev-assets/\n"),
            (b"node_modules", b"node_modules\n.tev-assets/\n"),
            (b"node_modules\n", b"node_modules\n\n.tev-assets/\n"),
            (b"a\r\n.tev-assets/\r\nb\r\n", b"a\r\n.tev-assets/\r\nb\r\n"),
            (b"  .tev-assets  \n", b"  .tev-assets  \n"),
            (b"/.tev-assets/\n", b"/.tev-assets/\n\n.tev-assets/\n"),
        ]
        for index, (before, after) in enumerate(cases):
            with self.subTest(before=before):
                base = os.path.join(self.tmp, f"base{index}")
                os.mkdir(base)
                if before is not None:
                    with open(os.path.join(base, ".gitignore"), "wb") as handle:
                        handle.write(before)
                run_fresh("report(native.storage_config())", {"HOME": self.home, "TEV_DIR": base})
                self.assertEqual(self.read(f"base{index}", ".gitignore"), after)


class LocalIngestTest(TempTree):
    def ingest(self, code):
        return run_fresh(code, {"HOME": self.home, "TEV_DIR": self.tmp})

    def asset(self, name):
        return os.path.join(self.tmp, ".tev-assets", name)

    def test_ingestion(self):
        outcomes = self.ingest("""
            data = b"\\x89PNG\\r\\n\\x1a\\n pixels"
            report({
                "expected": native.content_hash_from_bytes(data),
                "formats": [attempt(native.ingest_media, data, f) for f in ["png", "", "a/b", "../x", "png"]],
                "list": native.ingest_media(list(data), "png"),
                "bytearray": native.ingest_media(bytearray(data), format="png"),
                "keywords": native.ingest_media(format="png", data=data),
                "empty": native.ingest_media(b"", "bin"),
                "empty sources": [native.ingest_media(empty, "bin")
                                  for empty in (bytearray(), memoryview(b""), memoryview(b"ab")[2:], [])],
                "traversal": attempt(native.ingest_media, data, "a/../b"),
            })
            """)
        expected = outcomes["expected"]
        hex_digest = expected[len("blake3:"):]
        self.assertRegex(expected, "^blake3:[0-9a-f]{64}$")
        self.assertEqual(outcomes["formats"], [["ok", expected]] * 5)
        for key in ("list", "bytearray", "keywords"):
            self.assertEqual(outcomes[key], expected)
        for name in [hex_digest + ".png", hex_digest + ".", hex_digest + ".a/b", hex_digest + ".../x"]:
            with open(self.asset(name), "rb") as handle:
                self.assertEqual(handle.read(), b"\x89PNG\r\n\x1a\n pixels")
        empty = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"
        self.assertEqual(outcomes["empty"], "blake3:" + empty)
        self.assertEqual(outcomes["empty sources"], ["blake3:" + empty] * 4)
        self.assertEqual(os.path.getsize(self.asset(empty + ".bin")), 0)
        kind, message = outcomes["traversal"]
        self.assertEqual(kind, "ValueError")
        path = os.path.join(self.tmp, ".tev-assets", hex_digest + ".a/../b")
        self.assertEqual(message, f"invalid storage path: cannot convert '{path}' to store path: "
                                  "path segment '..' is not allowed")

    def test_second_ingestion_writes_nothing_and_a_present_object_is_kept(self):
        first = self.ingest("report(native.ingest_media(b'sound', 'wav'))")
        name = self.asset(first[len("blake3:"):] + ".wav")
        inode = os.stat(name).st_ino
        self.assertEqual(self.ingest("report(native.ingest_media(b'sound', 'wav'))"), first)
        self.assertEqual(os.stat(name).st_ino, inode)

        with open(name, "wb") as handle:
            handle.write(b"trunc")
        self.assertEqual(self.ingest("report(native.ingest_media(b'sound', 'wav'))"), first)
        self.assertEqual(self.read(".tev-assets", os.path.basename(name)), b"trunc")

    def test_bad_arguments_are_refused_before_configuration(self):
        outcomes = run_fresh("""
            report([attempt(native.ingest_media, "text", "png"), attempt(native.ingest_media, b"x", 5),
                    attempt(native.ingest_media, [1, 256], "png"), attempt(native.ingest_media, b"x"),
                    attempt(native.storage_config, 1)])
            """, {"HOME": self.home})
        self.assertTrue(outcomes[0][1].startswith("argument 'data': "), outcomes[0])
        self.assertEqual(outcomes[0][0], "TypeError")
        self.assertEqual(outcomes[1][0], "TypeError")
        self.assertTrue(outcomes[1][1].startswith("argument 'format': 'int' object cannot be converted to "))
        self.assertEqual(outcomes[2], ["OverflowError", "out of range integral type conversion attempted"])
        self.assertEqual(outcomes[3], ["TypeError", "ingest_media() missing 1 required positional argument: 'format'"])
        self.assertEqual(outcomes[4], ["TypeError", "storage_config() takes no arguments (1 given)"])
        self.assertEqual(os.listdir(self.home), [])

    def test_a_buffer_changed_during_the_ingestion_does_not_reach_the_store(self):
        # The bytes of a mutable buffer are copied before the lock is released, so the
        # stored object always matches the identity it is stored under.
        result = self.ingest("""
            import threading
            data = bytearray(os.urandom(64 << 20))
            native.storage_config()
            stop = threading.Event()
            def scribble():
                position = 0
                while not stop.is_set():
                    data[position % len(data)] ^= 0xFF
                    position += 4099
            worker = threading.Thread(target=scribble)
            worker.start()
            identity = native.ingest_media(data, "bin")
            stop.set()
            worker.join()
            with open(os.path.join(os.environ["TEV_DIR"], ".tev-assets", identity[7:] + ".bin"), "rb") as handle:
                stored = handle.read()
            report({"matches": native.content_hash_from_bytes(stored) == identity, "size": len(stored)})
            """)
        self.assertEqual(result, {"matches": True, "size": 64 << 20})


def moto_python():
    chosen = os.environ.get("TEV_MOTO_PYTHON")
    if chosen and subprocess.run([chosen, os.path.join(TOOLS, "moto_s3.py"), "--check"],
                                 capture_output=True, timeout=HANG_BOUND).returncode == 0:
        return chosen
    return None


class MotoServer:
    """The moto stand-in: a signature-checking S3 server that lives as long as this object."""

    def __init__(self, python):
        self.process = subprocess.Popen([python, os.path.join(TOOLS, "moto_s3.py")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.info = json.loads(self.process.stdout.readline())

    def ask(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=HANG_BOUND)
        self.process.stdout.close()


class WithMoto:
    """Runs the moto stand-in (`cls.moto`) for the tests of a test case class; they are
    skipped where it cannot run, except in CI."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        python = moto_python()
        if python is None:
            if os.environ.get("CI") == "true":
                raise AssertionError("moto (Python 3.11 with moto and boto3) is required in CI")
            raise unittest.SkipTest("moto S3 server unavailable: Python 3.11 with moto and boto3 not found")
        cls.moto = MotoServer(python)

    @classmethod
    def tearDownClass(cls):
        cls.moto.close()
        super().tearDownClass()


def s3_env(info):
    """The variables that point the media store at the moto stand-in described by `info`."""
    return {"TEV_STORAGE_BACKEND": "s3", "TEV_S3_BUCKET": info["bucket"], "AWS_ENDPOINT_URL": info["endpoint"],
            "AWS_ACCESS_KEY_ID": info["access_key"], "AWS_SECRET_ACCESS_KEY": info["secret_key"],
            "AWS_REGION": "us-east-1"}


class S3IngestTest(WithMoto, TempTree):
    def env(self, **overrides):
        return dict(s3_env(self.moto.info), HOME=self.home, **overrides)

    def test_ingestion(self):
        outcomes = run_fresh("""
            data = b"mesh data for the bucket"
            report({"config": json.loads(native.storage_config()),
                    "expected": native.content_hash_from_bytes(data),
                    "formats": [native.ingest_media(data, f) for f in ["png", "", "a/b", "../x", "png"]],
                    "list": native.ingest_media(list(data), "png"),
                    "empty": native.ingest_media(b"", "bin"),
                    "empty bytearray": native.ingest_media(bytearray(), "bin")})
            """, self.env())
        self.assertEqual(outcomes["config"], {"backend": "s3", "base_dir": "", "assets_prefix": ".tev-assets",
                                              "bucket": self.moto.info["bucket"]})
        expected = outcomes["expected"]
        self.assertEqual(outcomes["formats"], [expected] * 5)
        self.assertEqual(outcomes["list"], expected)
        hex_digest = expected[len("blake3:"):]
        import hashlib
        digest = hashlib.sha256(b"mesh data for the bucket").hexdigest()
        for suffix in ["png", "", "a/b", "../x"]:
            stored = self.moto.ask(op="get", key=f".tev-assets/{hex_digest}.{suffix}")
            self.assertEqual(stored, {"exists": True, "size": 24, "sha256": digest})
        empty = self.moto.ask(op="get", key=".tev-assets/" + outcomes["empty"][len("blake3:"):] + ".bin")
        self.assertEqual(empty["size"], 0)
        self.assertEqual(outcomes["empty bytearray"], outcomes["empty"])
        self.assertEqual(os.listdir(self.home), [])

    def test_a_present_object_is_kept(self):
        identity = run_fresh("report(native.content_hash_from_bytes(b'kept content'))", {})
        key = ".tev-assets/" + identity[len("blake3:"):] + ".wav"
        self.moto.ask(op="put", key=key, hex="6f6c64")
        self.assertEqual(run_fresh("report(native.ingest_media(b'kept content', 'wav'))", self.env()), identity)
        self.assertEqual(self.moto.ask(op="get", key=key)["size"], 3)

    def test_a_wrong_secret_is_refused_and_writes_nothing(self):
        kind, message = run_fresh("report(attempt(native.ingest_media, b'forbidden', 'png'))",
                                  self.env(AWS_SECRET_ACCESS_KEY="not-the-secret"))
        identity = run_fresh("report(native.content_hash_from_bytes(b'forbidden'))", {})
        key = ".tev-assets/" + identity[len("blake3:"):] + ".png"
        self.assertEqual(kind, "ValueError")
        self.assertEqual(message, f"object store error: S3 HEAD of '{key}' failed with HTTP status 403")
        self.assertEqual(self.moto.ask(op="get", key=key), {"exists": False})

class LockReleaseTest(TempTree):
    def test_other_threads_run_during_an_ingestion(self):
        # The bucket is served by a thread of the calling interpreter itself: the object can
        # be stored only if the ingestion lets that thread run while it waits for the answers.
        result = run_fresh("""
            import http.server, threading
            seen = []

            class Bucket(http.server.BaseHTTPRequestHandler):
                def answer(self, status):
                    self.send_response(status)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

                def do_HEAD(self):
                    seen.append(["HEAD", self.path])
                    self.answer(404)

                def do_PUT(self):
                    body = self.rfile.read(int(self.headers["Content-Length"]))
                    seen.append(["PUT", self.path, len(body)])
                    self.answer(200)

                def log_message(self, *args):
                    pass

            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Bucket)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            os.environ["AWS_ENDPOINT_URL"] = "http://127.0.0.1:%d" % server.server_address[1]
            data = b"media stored while other threads run"
            identity = native.ingest_media(data, "bin")
            report({"stored": identity == native.content_hash_from_bytes(data), "seen": seen,
                    "key": ".tev-assets/" + identity[7:] + ".bin"})
            """, {"HOME": self.home, "TEV_STORAGE_BACKEND": "s3", "TEV_S3_BUCKET": "media",
                  "AWS_ACCESS_KEY_ID": "test", "AWS_SECRET_ACCESS_KEY": "test", "AWS_REGION": "us-east-1"})
        self.assertTrue(result["stored"])
        key = "/media/" + result["key"]
        self.assertEqual(result["seen"], [["HEAD", key], ["PUT", key, 36]])

if __name__ == "__main__":
    unittest.main()
