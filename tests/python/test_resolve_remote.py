"""Resolution from a Mird server: the module's functions against the gRPC stand-in program."""

import json
import os
import unittest

from grpc_standin import GrpcStandIn, values
from mird_standin import StandInCase
from tev_sdk import _native as native

MAIN, DEV = "b001", "b002"
FIRST, SECOND, ON_DEV = "5101", "5102", "5d01"
CAST_ID = "ca57"
TREE_AND_GET = ["RepositoryGet", "RevisionTree", "Get"]


def hero(take):
    manifest = json.loads(native.manifest_new("cast", "character", "hero", "Hero"))
    manifest["properties"] = {"take": take, "look": {"hair": "red"}}
    return manifest


def hero_yaml(take):
    return native.manifest_to_yaml(json.dumps(hero(take)))


def fixture():
    def revision(signature, take):
        return {"signature": signature, "files": {"character/hero.yaml": hero_yaml(take),
                                                  "character/hole.yaml": None,
                                                  "scene/s-empty.yaml": "",
                                                  "scene/z-empty.yaml": {"text": "", "storage": {"kind": "zstd"}},
                                                  "scene/f-empty.yaml": {"text": "", "storage": {
                                                      "kind": "fragmented", "leaves": "zstd"}}}}

    return {"repositories": [
        {"name": "zeta", "id": "01", "branches": []},
        {"name": "cast", "id": CAST_ID, "default_branch": "main", "branches": [
            {"name": "main", "id": MAIN, "revisions": [revision(FIRST, "first"), revision(SECOND, "second")]},
            {"name": "dev", "id": DEV, "revisions": [revision(ON_DEV, "on dev")]},
        ]},
        {"name": "zeta", "id": "02", "branches": []},
    ]}


class RemoteCase(StandInCase):
    def setUp(self):
        super().setUp()
        self.server = GrpcStandIn(fixture())
        self.addCleanup(self.server.stop)
        os.environ["TEV_MIRD_URL_BASE"] = self.server.url
        for name in ["TEV_RESOLVE_SOURCE", "TEV_MIRD_GRPC_TOKEN", "TEV_REMOTE_AUTH_TOKEN"]:
            os.environ.pop(name, None)

    def methods(self):
        return [call["method"] for call in self.server.calls()]

    def assert_value_error(self, call, message):
        with self.assertRaises(ValueError) as caught:
            call()
        self.assertEqual(caught.exception.args, (message,))


class ResolveRemoteTest(RemoteCase):
    def test_revision_choice(self):
        cases = [
            ({}, "second", TREE_AND_GET),
            ({"branch": "dev"}, "on dev", ["RepositoryGet", "BranchGet", "RevisionTree", "Get"]),
            ({"commit": FIRST}, "first", TREE_AND_GET),
            ({"commit": "blake3:blake3:" + FIRST.upper(), "branch": "dev"}, "first", TREE_AND_GET),
        ]
        for options, take, methods in cases:
            with self.subTest(options=options):
                text = native.resolve_with_options("cast/character/hero", self.base, source="remote", **options)
                self.assertEqual(json.loads(text), hero(take))
                self.assertEqual(self.methods(), methods)

    def test_requests_name_the_repository_directory_and_revision(self):
        native.resolve_with_options("cast/character/hero", self.base, commit="blake3:" + FIRST, source="remote")
        lookup, tree, get = self.server.calls()
        self.assertEqual(lookup["requests"], [b"\x12\x04cast"])
        self.assertEqual(values(lookup, "wek-repository-id-bin"), [])
        for call in (tree, get):
            self.assertEqual(values(call, "wek-repository-id-bin"), [bytes.fromhex(CAST_ID)])
        # signature (field 2), directory (field 3), depth 1 (field 4)
        self.assertEqual(tree["requests"], [b"\x12\x02\x51\x01\x1a\x09character\x20\x01"])

    def test_source_words_and_the_default_source(self):
        expected = json.dumps(hero("second"), separators=(",", ":"))
        self.assertEqual(json.loads(native.resolve("cast/character/hero", self.base)), hero("second"))
        for source in [None, "auto", "remote"]:
            with self.subTest(source=source):
                text = native.resolve_with_options("qel://cast/character/hero", self.base, source=source)
                self.assertEqual(json.loads(text), json.loads(expected))
        os.environ["TEV_RESOLVE_SOURCE"] = "remote"
        self.assertEqual(json.loads(native.resolve("/cast/character/hero", self.base)), hero("second"))

    def test_subtrees(self):
        self.assertEqual(native.resolve("cast/character/hero#properties.look", self.base), '{"hair":"red"}')
        self.assertEqual(native.resolve_with_options("cast/character/hero#name", self.base, branch="dev",
                                                     path="properties.take", source="remote"), '"on dev"')
        self.assertEqual(native.resolve_query("cast/character/hero", self.base, "properties.take"), '"second"')

    def test_errors(self):
        resolve = native.resolve_with_options
        base = self.base
        cases = [
            (lambda: resolve("nope/character/hero", base, source="remote"),
             "ref not found: 'RepositoryGet: repository 'nope' not found'", ["RepositoryGet"]),
            (lambda: resolve("cast/character/hero", base, branch="gone", source="remote"),
             "ref not found: 'BranchGet: branch 'gone' not found'", ["RepositoryGet", "BranchGet"]),
            (lambda: resolve("cast/character/hero", base, commit="abc", source="remote"),
             "invalid TEV URI 'abc': invalid revision signature: Odd number of digits", ["RepositoryGet"]),
            (lambda: resolve("cast/character/hero", base, commit="BLAKE3:0a0", source="remote"),
             "invalid TEV URI 'BLAKE3:0a0': invalid revision signature: Invalid character 'L' at position 1",
             ["RepositoryGet"]),
            (lambda: resolve("cast/character/hole", base, source="remote"),
             "manifest not found: character/hole.yaml", ["RepositoryGet", "RevisionTree"]),
            (lambda: resolve("cast/character/hero", base, commit="ffff", source="remote"),
             "ref not found: 'RevisionTree: revision not found'", ["RepositoryGet", "RevisionTree"]),
        ]
        for call, message, methods in cases:
            with self.subTest(message=message):
                self.assert_value_error(call, message)
                self.assertEqual(self.methods(), methods)

    def test_an_empty_stored_manifest_fails_like_an_empty_local_file(self):
        os.makedirs(os.path.join(self.base, "cast", "scene"))
        for name in ["repository.yaml", os.path.join("scene", "s-empty.yaml")]:
            open(os.path.join(self.base, "cast", name), "w").close()
        local = os.path.join(self.base, "cast", "scene", "s-empty.yaml")
        reader = "missing field `id`"
        self.assert_value_error(lambda: native.repo_read_manifest(self.base, "cast", "scene", "s-empty"),
                                f"manifest parse error for '{local}': {reader}")
        self.assert_value_error(lambda: native.parse_manifest(""), reader)
        for name in ["s-empty", "z-empty", "f-empty"]:
            with self.subTest(name=name):
                self.assert_value_error(lambda: native.resolve_with_options("tev://cast/scene/" + name, self.base,
                                                                            source="remote"),
                                        f"manifest parse error for 'scene/{name}.yaml': {reader}")
                self.assertEqual(self.methods(), TREE_AND_GET if name != "f-empty" else TREE_AND_GET + ["Get"])

    def test_token_choice(self):
        cases = [
            ({}, []),
            ({"TEV_REMOTE_AUTH_TOKEN": "remote"}, ["Bearer remote"]),
            ({"TEV_REMOTE_AUTH_TOKEN": "remote", "TEV_MIRD_GRPC_TOKEN": "grpc"}, ["Bearer grpc"]),
            ({"TEV_REMOTE_AUTH_TOKEN": "remote", "TEV_MIRD_GRPC_TOKEN": ""}, []),
        ]
        for variables, authorization in cases:
            with self.subTest(variables=variables):
                for name in ["TEV_MIRD_GRPC_TOKEN", "TEV_REMOTE_AUTH_TOKEN"]:
                    os.environ.pop(name, None)
                os.environ.update(variables)
                native.resolve("cast/character/hero", self.base)
                native.list_repositories(self.base)
                calls = self.server.calls()
                self.assertEqual(len(calls), 4)
                for call in calls:
                    self.assertEqual(values(call, "authorization"), authorization, call["method"])

    def test_server_url_from_provider_configuration(self):
        os.environ.pop("TEV_MIRD_URL_BASE")
        with open(os.path.join(self.base, "provider.toml"), "w", encoding="utf-8") as handle:
            handle.write(f'provider_type = "remote"\nremote_url = "grpc://127.0.0.1:{self.server.port}"\n')
        self.assertEqual(json.loads(native.resolve("cast/character/hero", self.base)), hero("second"))
        os.environ["TEV_MIRD_URL_BASE"] = ""
        self.assert_value_error(lambda: native.resolve("cast/character/hero", self.base),
                                "gRPC error: invalid gRPC endpoint '': invalid URI")


class ListRepositoriesRemoteTest(RemoteCase):
    def test_server_order_with_duplicates(self):
        for source in [None, "remote", "Local", "auto"]:
            with self.subTest(source=source):
                if source is None:
                    os.environ.pop("TEV_RESOLVE_SOURCE", None)
                else:
                    os.environ["TEV_RESOLVE_SOURCE"] = source
                self.assertEqual(native.list_repositories(self.base), '["zeta","cast","zeta"]')
                self.assertEqual(self.methods(), ["RepositoryList"])

    def test_local_source_lists_the_base_directory_only(self):
        os.environ["TEV_RESOLVE_SOURCE"] = "local"
        os.makedirs(os.path.join(self.base, "mine"))
        with open(os.path.join(self.base, "mine", "repository.yaml"), "w", encoding="utf-8") as handle:
            handle.write("x")
        self.assertEqual(native.list_repositories(self.base), '["mine"]')
        self.assertEqual(self.methods(), [])


if __name__ == "__main__":
    unittest.main()
