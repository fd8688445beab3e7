"""presign_representation from Python: the local source over the mird stand-in, the HTTP
endpoint stand-in, the result's form, errors, and other threads running meanwhile."""

import hashlib
import json
import os
import threading
import unittest

from tev_sdk import _native as native

from mird_standin import StandInCase
from presign_standin import PresignServer, commit_portrait, header, released_by_another_thread

PNG = b"\x89PNG pixels"
NEEDS_LOGIN = "Mird requires an authenticated repository identity; run tev auth login and retry"


class PresignTest(StandInCase):
    def setUp(self):
        super().setUp()
        os.environ["TEV_RESOLVE_SOURCE"] = "local"
        for name in ("TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN", "TEV_MIRD_GRPC_TOKEN"):
            os.environ.pop(name, None)
        self.server = PresignServer(self.top)
        self.addCleanup(self.server.close)

        commit_portrait(self, PNG, "PNG")
        self.head = native.repo_head_hash(self.base, "cast")
        self.runs()

    def presign(self, **options):
        options.setdefault("http_url", self.server.origin)
        return native.presign_representation("cast/character/hero", "portrait", self.base, **options)

    def test_result_names_the_presigned_file(self):
        result = json.loads(self.presign())
        self.assertEqual(list(result), ["url", "expires_at", "revision", "repository_id", "address",
                                        "representation", "format"])
        repository_id = result["repository_id"]
        context = hashlib.md5((repository_id + "/character/hero/portrait.png").encode()).hexdigest()
        address = hashlib.sha256(PNG).hexdigest() + "-" + context
        self.assertEqual(result, {
            "url": "%s/v1/presigned/%s/%s?token=signed-%s" % (self.server.origin, repository_id, address,
                                                               address[:8]),
            "expires_at": 1893456000,
            "revision": self.head,
            "repository_id": repository_id,
            "address": address,
            "representation": "portrait",
            "format": "PNG",
        })
        [request] = self.server.requests()
        self.assertEqual(request["method"], "POST")
        self.assertEqual(request["target"], "/v1/repository/%s/content/%s/presign" % (repository_id, address))
        self.assertEqual(request["body"], '{"content_type":"image/png"}')
        self.assertEqual(header(request, "authorization"), [])

    def test_options_by_keyword_and_none_as_absent(self):
        text = self.presign(branch=None, commit=self.head, ttl_seconds=0, bearer_token="tok")
        self.assertEqual(json.loads(text)["revision"], self.head)
        [request] = self.server.requests()
        self.assertEqual(request["body"], '{"ttl_seconds":0,"content_type":"image/png"}')
        self.assertEqual(header(request, "authorization"), ["Bearer tok"])
        self.assertNotIn(" ", text)

    def test_stored_credential_is_offered_after_a_refusal(self):
        self.server.reset(token="stored")
        repository_id = json.loads(self.presign(bearer_token="stored"))["repository_id"]
        with open(os.path.join(self.state, "auth_list.jsonl"), "w", encoding="utf-8") as handle:
            handle.write(json.dumps({"tagName": "authIdentity", "data": {
                "resource": repository_id, "userId": "user-1", "expires": 99999999999999,
                "authorizedDomains": "127.0.0.1", "token": "stored"}}) + "\n")
        self.server.reset(token="stored")
        self.presign()
        first, second = self.server.requests()
        self.assertEqual(header(first, "authorization"), [])
        self.assertEqual(header(second, "authorization"), ["Bearer stored"])
        self.assertEqual(second["body"], first["body"])

        self.server.reset(token="another")
        self.assert_value_error(self.presign, NEEDS_LOGIN)
        self.assertEqual(len(self.server.requests()), 2)

    def test_failures_are_value_errors(self):
        self.assert_value_error(lambda: self.presign(branch="main", commit="abc"),
                                "presign accepts either branch or commit, not both")
        self.assert_value_error(
            lambda: native.presign_representation("cast/character/hero#x", "portrait", self.base),
            "invalid TEV URI 'cast/character/hero#x': fragments are not supported when presigning a representation")
        self.server.reset(responses=[{"status": 404, "body": "presigning is not enabled"}])
        self.assert_value_error(
            self.presign,
            "Mird presigned URLs are disabled; configure server.http.presigned_url_hmac_key and restart Mird")
        self.server.reset(responses=[{"status": 200, "body": "[]"}])
        self.assert_value_error(
            self.presign,
            "invalid Mird presign response: invalid length 0, expected struct MirdPresignResponse with 2 elements "
            "at line 1 column 2")
        for length in ["exact", "absent"]:
            with self.subTest(empty_body_length=length):
                self.server.reset(responses=[{"status": 200, "body": "", "length": length}])
                self.assert_value_error(self.presign, "invalid Mird presign response: EOF while parsing a value at "
                                                      "line 1 column 0")
        self.assert_value_error(lambda: self.presign(bearer_token="a\nb"),
                                "bearer token is not a valid HTTP header value")

    def test_bad_arguments_contact_nothing(self):
        with self.assertRaises(OverflowError):
            self.presign(ttl_seconds=-1)
        with self.assertRaises(OverflowError):
            self.presign(ttl_seconds=2 ** 64)
        with self.assertRaises(TypeError) as caught:
            self.presign(ttl_seconds="60")
        self.assertTrue(str(caught.exception).startswith("argument 'ttl_seconds': "))
        with self.assertRaises(TypeError):
            native.presign_representation("cast/character/hero", "portrait")
        self.assertEqual(self.runs(), [])
        self.assertEqual(self.server.requests(), [])

    def test_other_threads_run_during_a_presign(self):
        presigned = json.loads(released_by_another_thread(self.server, self.presign))
        self.assertTrue(presigned["url"].startswith(self.server.origin + "/v1/presigned/"), presigned)

    def test_presignings_from_several_threads_overlap(self):
        # The stand-in answers none of the four requests before all four have arrived:
        # presignings that ran one after another would each wait in vain.
        self.server.reset(responses=[{"default": True, "hold": {"requests": 4}}] * 4)
        results, errors = [], []

        def one():
            try:
                results.append(json.loads(self.presign()))
            except Exception as error:  # reported below
                errors.append(error)

        threads = [threading.Thread(target=one) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])
        self.assertEqual(len(results), 4)

if __name__ == "__main__":
    unittest.main()
