"""The module after fork(): a child made by os.fork() or by multiprocessing's fork context
uses media ingestion (local and S3), presigning and remote resolution as a fresh process
would, and the parent goes on as before.

Every scenario runs in a fresh interpreter, since the media store is configured once per
process. A child that does not finish within BOUND seconds, a bound no working child comes
near, is killed and reported as "timed out", so a regression fails instead of hanging the
suite."""

import json
import os
import textwrap
import unittest

from grpc_standin import GrpcStandIn
from mird_standin import StandInCase
from presign_standin import PresignServer, commit_portrait
from sanitizer import SANITIZED
from test_presign_remote import fixture as remote_fixture
from test_storage import WithMoto, run_fresh, s3_env
from tev_sdk import _native as native

PRELUDE = textwrap.dedent("""\
    import signal, threading, time, warnings
    # Python warns about fork() in a process with threads: that is the situation tested.
    warnings.simplefilter("ignore", DeprecationWarning)
    # Only stops a hung child: a fork waits at most 10 s for remote reads, and a child's own
    # work is a few calls.
    BOUND = 60

    def until(done):
        # Polls done() until it holds: True, or False after BOUND seconds.
        deadline = time.monotonic() + BOUND
        while not done():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def counts():
        # Threads and descriptors once only the interpreter's own thread and the runtime's
        # workers are left: a finished call may still be ending a helper thread (gRPC's own,
        # after its last channel), and its descriptors go with it.
        def threads():
            names = []
            for task in os.listdir("/proc/self/task"):
                try:
                    with open("/proc/self/task/%s/comm" % task) as comm:
                        names.append(comm.read().strip())
                except FileNotFoundError:  # a thread that ended meanwhile
                    pass
            return names

        with open("/proc/self/comm") as comm:
            own = comm.read().strip()
        until(lambda: all(name == own or name.startswith("tev-rt-") for name in threads()))
        return [len(threads()), len(os.listdir("/proc/self/fd"))]

    def in_child(work):
        # Runs work() in a forked child; its result, or ["timed out"] when the child did
        # not finish within BOUND seconds (it is killed then).
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            signal.alarm(BOUND + 10)
            os.write(write_end, json.dumps(attempt(work)).encode())
            os._exit(0)
        os.close(write_end)
        if not until(lambda: os.waitpid(pid, os.WNOHANG) != (0, 0)):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(read_end)
            return ["timed out"]
        with os.fdopen(read_end, "rb") as pipe:
            return json.loads(pipe.read() or b'["died"]')

    def children_while(repeated, work, threads, before_fork=lambda: time.sleep(0.03)):
        # Forks five children running work() while `threads` other threads call repeated()
        # over and over, each fork after before_fork() (by default a pause that lets the
        # threads go on); stops at the first child that fails.
        stop = threading.Event()

        def busy():
            while not stop.is_set():
                repeated()

        workers = [threading.Thread(target=busy) for _ in range(threads)]
        for worker in workers:
            worker.start()
        children = []
        try:
            for round in range(5):
                before_fork()
                children.append(in_child(lambda: work(round)))
                if children[-1][0] != "ok":
                    break
        finally:
            stop.set()
            for worker in workers:
                worker.join()
        return children
    """)


class ForkTest(StandInCase):
    """A repository with a presignable representation, the presign endpoint, a Mird gRPC
    server with the same entity, a base directory that reaches that server, and a local
    media store."""

    def setUp(self):
        super().setUp()
        os.environ["TEV_RESOLVE_SOURCE"] = "local"
        for name in ("TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN", "TEV_MIRD_GRPC_TOKEN", "TEV_REMOTE_AUTH_TOKEN",
                     "TEV_STORAGE_BACKEND"):
            os.environ.pop(name, None)
        self.presign_server = PresignServer(self.top)
        self.addCleanup(self.presign_server.close)
        commit_portrait(self, b"\x89PNG pixels", "png")
        # The server holds the calls that arrive while this file is there.
        self.grpc_hold = os.path.join(self.top, "hold-grpc-calls")
        self.grpc = GrpcStandIn(remote_fixture(), hold=self.grpc_hold)
        self.addCleanup(self.grpc.stop)
        os.environ["TEV_MIRD_URL_BASE"] = self.grpc.url
        # A base directory that knows the server only from its provider.toml, for remote presigning.
        self.remote_base = os.path.join(self.top, "remote")
        os.mkdir(self.remote_base)
        with open(os.path.join(self.remote_base, "provider.toml"), "w", encoding="utf-8") as handle:
            handle.write('provider_type = "remote"\nremote_url = "%s"\n' % self.grpc.url)
        self.store = os.path.join(self.top, "store")

    def script(self, code):
        """PRELUDE, then `use(tag)`, which ingests, presigns and resolves remotely, then `code`."""
        return PRELUDE + textwrap.dedent(f"""\
            BASE, REMOTE_BASE, ORIGIN = {self.base!r}, {self.remote_base!r}, {self.presign_server.origin!r}

            def use(tag):
                data = ("media of " + tag).encode()
                presigned = native.presign_representation("cast/character/hero", "portrait", BASE, http_url=ORIGIN)
                remote = native.resolve_with_options("cast/character/hero", BASE, source="remote")
                return {{"ingested": native.ingest_media(data, "txt") == native.content_hash_from_bytes(data),
                         "presigned": json.loads(presigned)["url"], "remote": json.loads(remote)["name"]}}
            """) + textwrap.dedent(code)

    def run_script(self, code, **env):
        return run_fresh(self.script(code), dict(os.environ, TEV_DIR=self.store, **env))

    def expected_use(self, outcome):
        self.assertEqual(outcome[0], "ok", outcome)
        self.assertEqual(outcome[1]["ingested"], True)
        self.assertEqual(outcome[1]["remote"], "Hero")
        self.assertRegex(outcome[1]["presigned"], "^" + self.presign_server.origin + "/v1/presigned/.*[?]token=")
        return outcome[1]

    def test_a_child_uses_every_service_afresh_and_the_parent_goes_on(self):
        # Kept alive, the parent's presign connection stays in its client's pool.
        self.presign_server.reset(keep_alive=True)
        result = self.run_script("""
            fresh_before = counts()
            first = attempt(use, "parent")
            fresh_after = counts()

            def child():
                before = counts()
                used = attempt(use, "child")
                return {"use": used, "before": before, "after": counts()}

            forked = in_child(child)
            again = attempt(use, "parent again")
            report({"first": first, "child": forked, "again": again, "fresh": [fresh_before, fresh_after],
                    "parent": counts()})
            """)
        first = self.expected_use(result["first"])
        self.assertEqual(result["child"][0], "ok", result["child"])
        child = result["child"][1]
        self.assertEqual(self.expected_use(child["use"]), first)
        self.assertEqual(self.expected_use(result["again"]), first)

        (fresh_threads, fresh_fds), (used_threads, used_fds) = result["fresh"]
        (_, child_fds_before), (child_threads, child_fds) = child["before"], child["after"]
        # The child runs exactly the threads a fresh process runs after the same calls, and
        # opens no more descriptors than a fresh process opens for them.
        self.assertEqual(child_threads, used_threads)
        self.assertGreater(used_threads, fresh_threads)
        self.assertLessEqual(child_fds - child_fds_before, used_fds - fresh_fds)
        self.assertEqual(result["parent"][0], used_threads)

        # The child's presign request came on a connection of its own; the parent's pooled
        # one was never touched by the child, and the parent's next request reuses it.
        parent, child, again = [request["peer"] for request in self.presign_server.requests()]
        self.assertNotEqual(child, parent)
        self.assertEqual(again, parent)

        names = sorted(os.listdir(os.path.join(self.store, ".tev-assets")))
        expected = sorted(native.content_hash_from_bytes(("media of " + tag).encode())[7:] + ".txt"
                          for tag in ("parent", "child", "parent again"))
        self.assertEqual(names, expected)

    def test_a_remote_resolution_leaves_nothing_that_a_child_would_share(self):
        # gRPC shuts down once its last channel is gone; what it kept beyond that (such as
        # an epoll set) a child would inherit and poll together with its parent.
        result = self.run_script("""
            def descriptors():
                counts()
                out = []
                for fd in os.listdir("/proc/self/fd"):
                    try:
                        out.append(os.readlink("/proc/self/fd/" + fd))
                    except FileNotFoundError:  # the listing's own descriptor
                        pass
                return sorted(out)

            resolve = lambda: json.loads(native.resolve_with_options("cast/character/hero", BASE,
                                                                     source="remote"))["name"]
            before = descriptors()
            first = resolve()
            report({"before": before, "after": descriptors(), "first": first, "child": in_child(resolve)})
            """)
        self.assertEqual(result["after"], result["before"])
        self.assertEqual(result["first"], "Hero")
        self.assertEqual(result["child"], ["ok", "Hero"])

    def test_programs_started_after_a_remote_resolution_inherit_the_environment_as_it_was(self):
        # gRPC is told to poll with poll() through its environment variable; the host's own
        # value, set or not, is what it and the programs it starts see afterwards, and it
        # does not bring back an epoll set that a child would share.
        for given in (None, "epoll1"):
            with self.subTest(GRPC_POLL_STRATEGY=given):
                env = {name: value for name, value in os.environ.items() if name != "GRPC_POLL_STRATEGY"}
                if given is not None:
                    env["GRPC_POLL_STRATEGY"] = given
                result = run_fresh(self.script("""
                    import subprocess

                    def inherited():
                        shown = subprocess.run(["sh", "-c", "echo ${GRPC_POLL_STRATEGY-unset}"],
                                               capture_output=True, text=True, timeout=BOUND)
                        return shown.stdout.strip()

                    def descriptors():
                        counts()
                        return sorted(os.readlink("/proc/self/fd/" + fd) for fd in os.listdir("/proc/self/fd")
                                      if os.path.exists("/proc/self/fd/" + fd))

                    before = [inherited(), descriptors()]
                    name = json.loads(native.resolve_with_options("cast/character/hero", BASE,
                                                                  source="remote"))["name"]
                    report({"before": before, "name": name, "after": [inherited(), descriptors()]})
                    """), dict(env, TEV_DIR=self.store))
                self.assertEqual(result["name"], "Hero")
                self.assertEqual(result["before"][0], given or "unset")
                self.assertEqual(result["after"], result["before"])

    @unittest.skipIf(SANITIZED, "the address sanitizer's allocator cannot fork while other threads allocate")
    def test_a_child_forked_while_remote_reads_run(self):
        # Remote presigning reads from the gRPC server without the interpreter lock, so the
        # fork can come in the middle of a remote read: it waits for that read to end. Before
        # each fork the server holds the other threads' calls until one of them has arrived;
        # the fork's own beginning releases them, so a read runs when every fork begins and
        # ends only once the fork has begun.
        result = self.run_script(f"""
            import itertools
            del os.environ["TEV_RESOLVE_SOURCE"]
            HOLD = {self.grpc_hold!r}

            def remote_presign():
                presigned = native.presign_representation("cast/character/hero", "portrait", REMOTE_BASE,
                                                          http_url=ORIGIN)
                return json.loads(presigned)["revision"]

            def remote_reads():
                resolved = native.resolve_with_options("cast/character/hero", BASE, source="remote")
                return [remote_presign(), json.loads(resolved)["name"]]

            def held(token):
                if not os.path.exists(HOLD + ".held"):
                    return False
                with open(HOLD + ".held", encoding="ascii") as handle:
                    return token + "\\n" in handle.read()

            def release():
                if os.path.exists(HOLD):
                    os.remove(HOLD)

            holds = itertools.count()

            def hold_a_read():
                # The server marks each call it holds with the token of the hold it found:
                # a call marked with this hold's token is held now, whatever the threads did.
                token = f"hold {{next(holds)}}"
                with open(HOLD + ".new", "w", encoding="ascii") as handle:
                    handle.write(token + "\\n")
                os.rename(HOLD + ".new", HOLD)
                if not until(lambda: held(token)):
                    release()
                    raise RuntimeError("no remote read reached the server")

            first = remote_reads()
            os.register_at_fork(before=release)
            children = children_while(remote_presign, lambda round: remote_reads(), threads=2,
                                      before_fork=hold_a_read)
            report({{"first": first, "children": children, "again": remote_reads()}})
            """)
        self.assertEqual(result["first"], ["a102", "Hero"])
        self.assertEqual(result["children"], [["ok", result["first"]]] * 5)
        self.assertEqual(result["again"], result["first"])

    @unittest.skipIf(SANITIZED, "the address sanitizer's allocator cannot fork while other threads allocate")
    def test_a_child_forked_while_other_threads_use_the_services(self):
        # Other threads hold the runtime's, the presign client's and the store's locks at
        # unknown moments when the fork happens; the child must wait for none of them.
        result = self.run_script("""
            use("parent")
            big = os.urandom(8 << 20)

            def ingest_and_presign():
                native.ingest_media(big, "bin")
                native.presign_representation("cast/character/hero", "portrait", BASE, http_url=ORIGIN)

            children = children_while(ingest_and_presign, lambda round: use("child %d" % round), threads=3)
            report({"children": children, "again": attempt(use, "parent again")})
            """)
        for child in result["children"]:
            self.expected_use(child)
        self.expected_use(result["again"])

    def test_multiprocessing_with_the_fork_context(self):
        result = self.run_script("""
            import multiprocessing

            def work(n):
                return use("worker %d" % n)

            first = use("parent")
            with multiprocessing.get_context("fork").Pool(2) as pool:
                try:
                    outcome = ["ok", pool.map_async(work, range(4)).get(timeout=BOUND)]
                except multiprocessing.TimeoutError:
                    outcome = ["timed out"]
            report({"first": first, "workers": outcome, "again": use("parent again")})
            """)
        self.assertEqual(result["workers"][0], "ok", result["workers"])
        for used in result["workers"][1] + [result["again"]]:
            self.assertEqual(used, result["first"])

    def test_a_storage_configuration_settled_in_the_parent_stays_in_the_child(self):
        other = os.path.join(self.top, "other")
        result = self.run_script(f"""
            config = native.storage_config()
            native.ingest_media(b"before the fork", "bin")
            os.environ["TEV_DIR"] = {other!r}
            forked = in_child(lambda: [native.storage_config(), native.ingest_media(b"after the fork", "bin")])
            report({{"config": config, "child": forked}})
            """)
        self.assertEqual(result["child"][0], "ok", result["child"])
        config, identity = result["child"][1]
        self.assertEqual(config, result["config"])
        self.assertEqual(json.loads(config)["base_dir"], self.store)
        self.assertTrue(os.path.exists(os.path.join(self.store, ".tev-assets", identity[7:] + ".bin")))
        self.assertFalse(os.path.exists(other))

        failed = self.run_script("""
            before = attempt(native.ingest_media, b"x", "bin")
            os.environ["TEV_STORAGE_BACKEND"] = "local"
            report({"parent": before, "child": in_child(lambda: [attempt(native.storage_config),
                                                                 attempt(native.ingest_media, b"x", "bin")])})
            """, TEV_STORAGE_BACKEND="ftp")
        message = ("storage initialisation failed: storage initialisation failed: "
                   "unknown storage backend 'ftp'; expected 'local' or 's3'")
        self.assertEqual(failed["parent"], ["ValueError", message])
        self.assertEqual(failed["child"], ["ok", [["ValueError", message]] * 2])


class S3ForkTest(WithMoto, unittest.TestCase):
    def test_a_child_ingests_into_the_bucket(self):
        result = run_fresh(PRELUDE + textwrap.dedent("""
            first = native.ingest_media(b"stored by the parent", "bin")
            forked = in_child(lambda: [native.ingest_media(b"stored by the child", "bin"),
                                       native.ingest_media(b"stored by the parent", "bin")])
            report({"first": first, "child": forked, "again": native.ingest_media(b"stored after the child", "bin")})
            """), s3_env(self.moto.info))
        self.assertEqual(result["child"][0], "ok", result["child"])
        by_child, again_in_child = result["child"][1]
        self.assertEqual(again_in_child, result["first"])
        for identity, text in [(result["first"], b"stored by the parent"), (by_child, b"stored by the child"),
                               (result["again"], b"stored after the child")]:
            self.assertEqual(identity, native.content_hash_from_bytes(text))
            stored = self.moto.ask(op="get", key=".tev-assets/" + identity[7:] + ".bin")
            self.assertEqual(stored["size"], len(text))


if __name__ == "__main__":
    unittest.main()
