"""Resolution functions from Python, against real repositories driven by the mird stand-in."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from grpc_standin import GrpcStandIn
from mird_standin import HANG_BOUND, TOOLS
from tev_sdk import _native as native

MIRD = os.path.join(TOOLS, "mird")
NI = "--non-interactive"
URL_BASE = "mird://127.0.0.1:41337"
NOT_ON_SERVER = "ref not found: 'RepositoryGet: repository 'cast' not found'"


class Environment:
    """Points the module at the stand-in and a private home for the duration of a test."""

    VARIABLES = ["TEVMIRD_CLI", "MIRD_STANDIN_HOME", "TEV_MIRD_URL_BASE", "TEV_RESOLVE_SOURCE", "TEV_DIR", "HOME",
                 "TMPDIR", "MIRD_STANDIN_FAULTS", "TEV_WORKSPACE_ID", "TEV_INIT_BASE_DIR"]

    def __init__(self, top):
        self.saved = {name: os.environ.get(name) for name in self.VARIABLES}
        for name in self.VARIABLES:
            os.environ.pop(name, None)
        for sub in ["home", "standin", "tmp"]:
            os.makedirs(os.path.join(top, sub))
        os.environ.update({
            "TEVMIRD_CLI": MIRD, "MIRD_STANDIN_HOME": os.path.join(top, "standin"), "TEV_MIRD_URL_BASE": URL_BASE,
            "TEV_RESOLVE_SOURCE": "local", "HOME": os.path.join(top, "home"), "TMPDIR": os.path.join(top, "tmp"),
        })

    def restore(self):
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def mird(cwd, *args):
    done = subprocess.run([MIRD, *args, NI], cwd=cwd, capture_output=True, text=True, timeout=HANG_BOUND, check=False)
    if done.returncode != 0:
        raise AssertionError(f"mird {args} failed: {done.stderr}")
    return done.stdout


def manifest_json(repository, entity_type, entity_id, name, properties=None, metadata=None):
    manifest = json.loads(native.manifest_new(repository, entity_type, entity_id, name))
    manifest["properties"] = properties or {}
    if metadata is not None:
        manifest["metadata"] = metadata
    return manifest


class Repositories:
    """Local repositories under one base directory, each a clone of its own stand-in server repository."""

    def __init__(self, top):
        self.top = top
        self.base = os.path.join(top, "repos")
        os.makedirs(self.base)

    def create(self, name):
        root = os.path.join(self.base, name)
        url = f"{URL_BASE}/{name}"
        mird(self.top, "repository", "create", url, "--id", "default", "--repository",
             os.path.join(self.top, ".mird-server", name))
        mird(self.top, "clone", url, root)
        world = manifest_json(name, "world", name, f"{name} Repository", metadata={"tev": {"default_branch": "main"}})
        self.write(name, "repository.yaml", native.manifest_to_yaml(json.dumps(world)))
        self.commit(name, f"Initialize {name} repository")
        return root

    def write(self, name, path, text):
        full = os.path.join(self.base, name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(text)

    def put(self, manifest):
        repository, entity_type, entity_id = manifest["id"][len("tev://"):].split("/", 2)
        self.write(repository, f"{entity_type}/{entity_id}.yaml", native.manifest_to_yaml(json.dumps(manifest)))

    def commit(self, name, message):
        root = os.path.join(self.base, name)
        mird(root, "stage", "--scan", ".")
        output = mird(root, "revision", "commit", message, "--identity", "alice")
        return re.search(r"Signature : (\S+)", output).group(1)

    def branch(self, name, branch, switch=True):
        root = os.path.join(self.base, name)
        mird(root, "branch", "create", branch)
        if switch:
            mird(root, "branch", "switch", branch)


class ResolveTestCase(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tev-resolve-")
        self.env = Environment(self.top)
        self.repos = Repositories(self.top)

    def tearDown(self):
        self.env.restore()
        shutil.rmtree(self.top, ignore_errors=True)

    def assert_value_error(self, call, message):
        with self.assertRaises(ValueError) as caught:
            call()
        self.assertEqual(caught.exception.args, (message,))

    def assert_asks_an_empty_server(self, call):
        """The call goes to the gRPC server (one with no repositories) and nowhere else."""
        server = GrpcStandIn({"repositories": []})
        saved = os.environ["TEV_MIRD_URL_BASE"]
        os.environ["TEV_MIRD_URL_BASE"] = server.url
        try:
            with self.assertRaises(ValueError) as caught:
                call()
        finally:
            os.environ["TEV_MIRD_URL_BASE"] = saved
            methods = [record["method"] for record in server.calls()]
            server.stop()
        self.assertEqual(caught.exception.args, (NOT_ON_SERVER,))
        self.assertEqual(methods, ["RepositoryGet"])


class CastTestCase(ResolveTestCase):
    """A repository "cast" whose hero changes from version "first" (committed) to "second" (committed on main)."""

    def setUp(self):
        super().setUp()
        self.repos.create("cast")
        self.hero = manifest_json("cast", "character", "hero", "first",
                                  {"look": {"hair": "red", "eyes": ["green", "grey"]}, "title": "Captain",
                                   "count": 3})
        self.repos.put(self.hero)
        self.first = self.repos.commit("cast", "first")
        self.hero["name"] = "second"
        self.repos.put(self.hero)
        self.second = self.repos.commit("cast", "second")
        uncommitted = dict(self.hero, name="uncommitted")
        self.repos.put(uncommitted)


class ResolveTest(CastTestCase):
    def test_resolves_the_default_branch_head_as_manifest_json(self):
        text = native.resolve("cast/character/hero", self.repos.base)
        self.assertEqual(json.loads(text), self.hero)
        self.assertNotIn(" ", text.replace("Captain", ""))
        self.assertEqual(native.resolve(uri_str="tev://cast/character/hero", repo_base_path=self.repos.base), text)
        self.assertEqual(native.resolve("///cast/character/hero", self.repos.base), text)

    def test_fragment_gives_the_subtree_as_json_text(self):
        self.assertEqual(native.resolve("tev://cast/character/hero#properties.title", self.repos.base), '"Captain"')
        self.assertEqual(native.resolve("cast/character/hero#properties.look", self.repos.base),
                         '{"hair":"red","eyes":["green","grey"]}')
        self.assertEqual(native.resolve("cast/character/hero#properties.count", self.repos.base), "3")

    def test_errors(self):
        base = self.repos.base
        self.assert_value_error(lambda: native.resolve("cast/character", base),
                                "invalid TEV URI 'tev://cast/character': expected at least 3 path segments "
                                "(repository/entity_type/entity_id), got 2")
        self.assert_value_error(lambda: native.resolve("nowhere/character/hero", base),
                                "operation requires a local TEV working tree for 'nowhere'; use 'tev pull nowhere' "
                                "first")
        self.assert_value_error(lambda: native.resolve("cast/character/hero#properties.nope", base),
                                "query path not found: 'properties.nope' in manifest 'tev://cast/character/hero'")
        with self.assertRaises(ValueError) as caught:
            native.resolve("cast/character/ghost", base)
        self.assertIn("character/ghost.yaml", caught.exception.args[0])
        with self.assertRaises(TypeError):
            native.resolve("cast/character/hero", None)

    def test_traversal_is_refused_and_nothing_outside_is_read(self):
        outside = os.path.join(self.top, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "repository.yaml"), "w", encoding="utf-8") as handle:
            handle.write("name: outside\n")
        for uri in ["tev://../outside/x", "../outside/world/x", "cast/character/../../outside",
                    "cast/../character/hero", "tev://./character/hero"]:
            with self.subTest(uri=uri):
                with self.assertRaises(ValueError) as caught:
                    native.resolve(uri, self.repos.base)
                self.assertTrue(caught.exception.args[0].startswith("invalid TEV URI '"), caught.exception)
        with open(os.path.join(outside, "repository.yaml"), encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "name: outside\n")

    def test_default_source_is_remote_unless_the_environment_says_local(self):
        for value in [None, "auto", "Local", " local"]:
            with self.subTest(value=value):
                if value is None:
                    os.environ.pop("TEV_RESOLVE_SOURCE", None)
                else:
                    os.environ["TEV_RESOLVE_SOURCE"] = value
                self.assert_asks_an_empty_server(lambda: native.resolve("cast/character/hero", self.repos.base))

    def test_manifest_without_json_form(self):
        self.repos.write("cast", "character/odd.yaml",
                         "id: tev://cast/character/odd\nname: odd\nentity_type: character\nversion: 0\n"
                         "properties:\n  weird:\n    null: value\n")
        self.repos.commit("cast", "odd")
        self.assert_value_error(lambda: native.resolve("cast/character/odd", self.repos.base), "key must be a string")
        self.assertEqual(native.resolve("cast/character/odd#properties.weird", self.repos.base), '{"null":"value"}')


class ResolveWithOptionsTest(CastTestCase):
    def test_commit_and_branch_select_revisions(self):
        base = self.repos.base
        self.assertEqual(json.loads(native.resolve_with_options("cast/character/hero", base, commit=self.first))["name"],
                         "first")
        self.assertEqual(json.loads(native.resolve_with_options("cast/character/hero", base, "nope", self.first))
                         ["name"], "first")
        self.repos.branch("cast", "dev")
        self.repos.put(dict(self.hero, name="on dev"))
        self.repos.commit("cast", "dev work")
        self.assertEqual(json.loads(native.resolve_with_options("cast/character/hero", base, branch="dev"))["name"],
                         "on dev")
        self.assertEqual(json.loads(native.resolve_with_options("cast/character/hero", base, branch="main"))["name"],
                         "second")
        with self.assertRaises(ValueError) as caught:
            native.resolve_with_options("cast/character/hero", base, branch="missing")
        self.assertIn("branch 'missing' not found", caught.exception.args[0])

    def test_path_wins_over_fragment(self):
        self.assertEqual(native.resolve_with_options("cast/character/hero#properties.title", self.repos.base,
                                                     path="properties.look.hair"), '"red"')
        self.assert_value_error(
            lambda: native.resolve_with_options("cast/character/hero", self.repos.base, path=""),
            "invalid query path: 'query path cannot be empty'")

    def test_source_words(self):
        base = self.repos.base
        expected = native.resolve("cast/character/hero", base)
        self.assertEqual(native.resolve_with_options("cast/character/hero", base, source="auto"), expected)
        self.assertEqual(native.resolve_with_options("cast/character/hero", base, source=None), expected)
        self.assertEqual(native.resolve_with_options("cast/character/hero", base, source="local"), expected)
        os.environ.pop("TEV_RESOLVE_SOURCE")
        self.assertEqual(native.resolve_with_options("cast/character/hero", base, source="local"), expected)
        self.assert_asks_an_empty_server(
            lambda: native.resolve_with_options("cast/character/hero", base, source="auto"))
        self.assert_asks_an_empty_server(
            lambda: native.resolve_with_options("qel://cast/character/hero", base, source="remote"))
        for bad in ["Local", "REMOTE", " local", "local ", "", "Auto"]:
            with self.subTest(source=bad):
                self.assert_value_error(
                    lambda: native.resolve_with_options("cast/character/hero", base, source=bad),
                    f"invalid resolve source '{bad}': expected 'remote' or 'local'")


class ResolveQueryTest(CastTestCase):
    def test_path_always_wins(self):
        base = self.repos.base
        self.assertEqual(native.resolve_query("cast/character/hero", base, "properties.look.eyes.1"), '"grey"')
        self.assertEqual(native.resolve_query("cast/character/hero#properties.title", base, "properties.count"), "3")
        self.assertEqual(native.resolve_query(uri_str="cast/character/hero", repo_base_path=base, path="name"),
                         '"second"')

    def test_errors(self):
        base = self.repos.base
        self.assert_value_error(lambda: native.resolve_query("cast/character/hero#properties.title", base, ""),
                                "invalid query path: 'query path cannot be empty'")
        self.assert_value_error(lambda: native.resolve_query("cast/character/hero", base, "properties..x"),
                                "invalid query path: 'empty segment at position 1 in path 'properties..x''")
        with self.assertRaises(TypeError) as caught:
            native.resolve_query("cast/character/hero", base)
        self.assertEqual(str(caught.exception), "resolve_query() missing 1 required positional argument: 'path'")


class RecursionFreeModuleTest(ResolveTestCase):
    def test_nested_uris_are_left_as_written(self):
        self.repos.create("cast")
        self.repos.put(manifest_json("cast", "character", "a", "A", {"friend": "tev://cast/character/ghost"}))
        self.repos.commit("cast", "a")
        resolved = json.loads(native.resolve("cast/character/a", self.repos.base))
        self.assertEqual(resolved["properties"], {"friend": "tev://cast/character/ghost"})


class ListRepositoriesTest(ResolveTestCase):
    def test_local_listing(self):
        self.assertEqual(native.list_repositories(self.repos.base), "[]")
        for name in ["b", "A", ".hidden", "caf\u00e9"]:
            self.repos.write(name, "repository.yaml", "x")
        os.makedirs(os.path.join(self.repos.base, "no-manifest"))
        with open(os.path.join(self.repos.base, "repository.yaml"), "w", encoding="utf-8") as handle:
            handle.write("x")
        self.assertEqual(native.list_repositories(repo_base_path=self.repos.base),
                         '[".hidden","A","b","caf\u00e9"]')

    def test_missing_base(self):
        missing = os.path.join(self.top, "missing")
        self.assert_value_error(lambda: native.list_repositories(missing),
                                "I/O error: No such file or directory (os error 2)")


class RegistrationTest(unittest.TestCase):
    def test_functions_sit_in_table_order(self):
        names = native.__all__
        order = ["commit_verify_id", "resolve", "resolve_with_options", "resolve_query", "list_repositories",
                 "manifest_schema_json"]
        positions = [names.index(name) for name in order]
        self.assertEqual(positions, sorted(positions))
        self.assertEqual(names[names.index("resolve"):names.index("resolve") + 3],
                         ["resolve", "resolve_with_options", "resolve_query"])
        self.assertEqual(native.resolve_with_options.__text_signature__,
                         "(uri_str, repo_base_path, branch=None, commit=None, path=None, source=None)")
        self.assertEqual(native.list_repositories.__text_signature__, "(repo_base_path)")


if __name__ == "__main__":
    unittest.main()
