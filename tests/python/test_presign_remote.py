"""presign_representation with the remote source: the manifest and the file's address come from
the gRPC stand-in program, the URL from the HTTP endpoint stand-in, the origin from the base
directory's provider.toml, which the call completes."""

import json
import os
import re
import unittest

from tev_sdk import _native as native

from grpc_standin import GrpcStandIn, values
from mird_standin import StandInCase
from presign_standin import PresignServer, header, released_by_another_thread

CAST_ID = "0abc7f"
CONTEXT = "c00fee"
FIRST, SECOND, ON_DEV = "a101", "a102", "d001"
LOOKUPS = ["RepositoryGet", "RevisionTree", "Get", "RepositoryGet", "RevisionTree"]
DERIVED = 'http_url = "http://127.0.0.1:41339"'
ADDRESS = re.compile("^[0-9a-f]{64}-" + CONTEXT + "$")


def hero_yaml(portrait_format):
    manifest = native.manifest_new("cast", "character", "hero", "Hero")
    manifest = native.manifest_set_representation(manifest, "portrait", "blake3:" + "a" * 64, portrait_format,
                                                  "portrait.png")
    manifest = native.manifest_set_representation(manifest, "cdn", "blake3:" + "a" * 64, "png",
                                                  "https://cdn.example/hero.png")
    return native.manifest_to_yaml(manifest)


def fixture():
    def revision(signature, portrait_format):
        return {"signature": signature, "files": {"character/hero.yaml": hero_yaml(portrait_format),
                                                  "character/hero/portrait.png": {"text": "pixels " + signature}}}

    return {"context": CONTEXT, "repositories": [
        {"name": "cast", "id": CAST_ID, "default_branch": "main", "branches": [
            {"name": "main", "id": "b001", "revisions": [revision(FIRST, "JPG"), revision(SECOND, "PNG")]},
            {"name": "dev", "id": "b002", "revisions": [revision(ON_DEV, "webp")]},
        ]},
    ]}


class RemotePresignTest(StandInCase):
    def setUp(self):
        super().setUp()
        for name in ("TEV_RESOLVE_SOURCE", "TEV_MIRD_URL_BASE", "TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN",
                     "TEV_MIRD_GRPC_TOKEN", "TEV_REMOTE_AUTH_TOKEN"):
            os.environ.pop(name, None)
        self.grpc = GrpcStandIn(fixture())
        self.addCleanup(self.grpc.stop)
        self.http = PresignServer(self.top)
        self.addCleanup(self.http.close)
        # The server is known only from the base directory's provider.toml.
        self.provider = os.path.join(self.base, "provider.toml")
        self.provider_text = 'provider_type = "remote"\nremote_url = "%s"\n' % self.grpc.url
        self.write_provider(self.provider_text)

    def write_provider(self, text):
        with open(self.provider, "w", encoding="utf-8") as handle:
            handle.write(text)

    def read_provider(self):
        with open(self.provider, encoding="utf-8") as handle:
            return handle.read()

    def presign(self, key="portrait", **options):
        options.setdefault("http_url", self.http.origin)
        return native.presign_representation("cast/character/hero", key, self.base, **options)

    def methods(self):
        return [call["method"] for call in self.grpc.calls()]

    def assert_value_error(self, call, message):
        with self.assertRaises(ValueError) as caught:
            call()
        self.assertEqual(caught.exception.args, (message,))

    def test_presigns_the_file_at_the_remote_revision(self):
        cases = [
            ({}, SECOND, "PNG", LOOKUPS, '{"content_type":"image/png"}'),
            ({"branch": "dev", "ttl_seconds": 0}, ON_DEV, "webp",
             ["RepositoryGet", "BranchGet", "RevisionTree", "Get", "RepositoryGet", "BranchGet", "RevisionTree"],
             '{"ttl_seconds":0,"content_type":"image/webp"}'),
            ({"commit": "blake3:" + FIRST.upper()}, FIRST, "JPG",
             ["RepositoryGet", "RevisionTree", "Get", "RepositoryGet", "RevisionInfo", "RevisionTree"],
             '{"content_type":"image/jpeg"}'),
        ]
        addresses = set()
        for options, revision, portrait_format, methods, body in cases:
            with self.subTest(options=options):
                self.http.reset()
                result = json.loads(self.presign(**options))
                self.assertEqual(list(result), ["url", "expires_at", "revision", "repository_id", "address",
                                                "representation", "format"])
                address = result["address"]
                self.assertRegex(address, ADDRESS)
                addresses.add(address)
                self.assertEqual(result, {
                    "url": "%s/v1/presigned/%s/%s?token=signed-%s" % (self.http.origin, CAST_ID, address,
                                                                       address[:8]),
                    "expires_at": 1893456000,
                    "revision": revision,
                    "repository_id": CAST_ID,
                    "address": address,
                    "representation": "portrait",
                    "format": portrait_format,
                })
                self.assertEqual(self.methods(), methods)
                [request] = self.http.requests()
                self.assertEqual(request["target"], "/v1/repository/%s/content/%s/presign" % (CAST_ID, address))
                self.assertEqual(request["body"], body)
                self.assertEqual(header(request, "authorization"), [])
        self.assertEqual(len(addresses), 3)

    def test_provider_file_is_completed_and_its_origin_used(self):
        self.presign()
        written = self.read_provider()
        self.assertEqual(written.count(DERIVED), 1, written)
        self.assertIn('remote_url = "%s"' % self.grpc.url, written)

        stored = self.provider_text + 'http_url = "%s/"\n' % self.http.origin
        self.write_provider(stored)
        self.http.reset()
        result = json.loads(native.presign_representation("cast/character/hero", "portrait", self.base))
        self.assertTrue(result["url"].startswith(self.http.origin + "/v1/presigned/"))
        self.assertEqual(len(self.http.requests()), 1)
        self.assertEqual(self.read_provider(), stored)

    def test_unreadable_provider_file_fails_after_the_lookups(self):
        os.environ["TEV_MIRD_URL_BASE"] = self.grpc.url
        self.write_provider("this is = = not toml")
        self.assert_value_error(self.presign, "invalid provider.toml")
        self.assertEqual(self.methods(), LOOKUPS)
        self.assertEqual(self.http.requests(), [])

    def test_refusals_get_the_general_text_and_no_retry(self):
        os.environ["TEV_REMOTE_AUTH_TOKEN"] = "needed"
        cases = [
            ({"token": "needed"}, {}, "Mird presign failed with HTTP 401 Unauthorized: unauthorized", []),
            ({"token": "needed"}, {"bearer_token": "wrong"},
             "Mird presign failed with HTTP 401 Unauthorized: unauthorized", ["Bearer wrong"]),
            ({"token": "needed"}, {"http_url": "http://0.0.0.0:%d" % self.http.port},
             "Mird presign failed with HTTP 401 Unauthorized: unauthorized", []),
            ({"responses": [{"status": 403, "body": "no"}]}, {}, "Mird presign failed with HTTP 403 Forbidden: no",
             []),
            ({"responses": [{"status": 404, "body": "not enabled\n"}]}, {},
             "Mird presign failed with HTTP 404 Not Found: not enabled", []),
        ]
        for script, options, message, authorization in cases:
            with self.subTest(script=script, options=options):
                self.http.reset(**script)
                self.assert_value_error(lambda: self.presign(**options), message)
                [request] = self.http.requests()
                self.assertEqual(header(request, "authorization"), authorization)
                for call in self.grpc.calls():
                    self.assertEqual(values(call, "authorization"), ["Bearer needed"])

    def test_source_comes_from_the_environment(self):
        for source in ("remote", "Local", ""):
            with self.subTest(source=source):
                os.environ["TEV_RESOLVE_SOURCE"] = source
                self.assertEqual(json.loads(self.presign())["revision"], SECOND)
                self.assertEqual(self.methods(), LOOKUPS)
        os.environ["TEV_RESOLVE_SOURCE"] = "local"
        with self.assertRaises(ValueError):
            self.presign()
        self.assertEqual(self.methods(), [])

    def test_representation_checks(self):
        self.assert_value_error(lambda: self.presign("Portrait"),
                                "representation 'Portrait' does not exist on tev://cast/character/hero")
        self.assert_value_error(lambda: self.presign("cdn"),
                                "representation 'cdn' is external; only direct repository files can be presigned")
        self.assertEqual(self.methods(), ["RepositoryGet", "RevisionTree", "Get"] * 2)
        self.assertEqual(self.http.requests(), [])
        self.assertEqual(self.read_provider(), self.provider_text)

    def test_other_threads_run_during_a_remote_presign(self):
        presigned = json.loads(released_by_another_thread(self.http, self.presign))
        self.assertTrue(presigned["url"].startswith(self.http.origin + "/v1/presigned/"), presigned)


if __name__ == "__main__":
    unittest.main()
