"""Version-control functions from Python against the mird stand-in: one end-to-end flow
with the tool's argument lists checked per operation, then remotes, push and pull, and
the failures."""

import json
import os
import unittest

from tev_sdk import _native as native

from mird_standin import SERVER, StandInCase

NI = "--non-interactive"


def compact(value):
    return json.dumps(value, separators=(",", ":"))


class FlowTest(StandInCase):
    def test_init_to_clone(self):
        base = self.base
        native.repo_init(base, "harbor")
        self.runs()

        created = json.loads(native.repo_create_entity(base, "harbor", "character", "bramble", "Bramble", "ada"))
        first = created["commit_hash"]
        self.assertEqual(self.runs(), [["stage", "--scan", ".", NI],
                                       ["revision", "commit", "Create character 'Bramble' (bramble)", "--identity",
                                        "ada", NI]])

        manifest = created["manifest"]
        manifest["properties"] = {"mood": "calm"}
        native.repo_write_manifest(base, "harbor", json.dumps(manifest))
        committed = json.loads(native.repo_commit_manifest(base, "harbor", "character", "bramble", "calm down", "ada",
                                                           '[["properties.mood","set",null,"calm"]]'))
        self.assertEqual(committed["commit"]["parent"], first)
        self.assertEqual(committed["version"], 2)
        self.assertEqual(self.runs(), [["history", "1", NI], ["stage", "--scan", ".", NI],
                                       ["revision", "commit", "calm down", "--identity", "ada", NI]])

        history = json.loads(native.repo_history(base, "harbor", "character", "bramble", 10))
        self.assertEqual(self.runs(), [["history", "10", NI]])
        self.assertEqual([entry["message"] for entry in history],
                         ["calm down", "Create character 'Bramble' (bramble)", "Initialize harbor repository"])
        self.assertEqual([list(entry) for entry in history][0], ["id", "parent", "author", "message", "timestamp"])
        self.assertTrue(all(entry["parent"] is None for entry in history))
        self.assertEqual(history[1]["id"], first)
        self.assertEqual(json.loads(native.repo_history(base, "harbor", "world", "x", 1)), history[:1])
        self.runs()

        head = native.repo_head_hash(base, "harbor")
        self.assertEqual(head, history[0]["id"])
        self.assertEqual(self.runs(), [["history", "1", NI]])
        at_head = json.loads(native.repo_read_manifest_at_ref(base, "harbor", "character", "bramble", head))
        self.assertEqual(at_head["properties"], {"mood": "calm"})
        at_first = json.loads(native.repo_read_manifest_at_ref(base, "harbor", "character", "bramble", first))
        self.assertEqual(at_first["version"], 1)
        self.runs()

        self.assertEqual(native.repo_create_branch(base, "harbor", "feature"),
                         compact({"success": True, "branch": "feature"}))
        self.assertEqual(native.repo_switch_branch(base, "harbor", "feature"),
                         compact({"success": True, "branch": "feature"}))
        self.assertEqual(native.repo_list_branches(base, "harbor"), '["feature","main"]')
        self.assertEqual(self.runs(), [["branch", "create", "feature", NI], ["branch", "switch", "feature", NI],
                                       ["branch", "list", NI]])

        reverted = native.repo_revert_commit(base, "harbor", head, "carol")
        self.assertNotEqual(reverted, head)
        self.assertEqual(self.runs(), [["revision", "revert", head, NI]])
        self.assertEqual(native.repo_head_hash(base, "harbor"), reverted)
        self.assertEqual(json.loads(native.repo_read_manifest(base, "harbor", "character", "bramble"))["version"], 1)
        self.runs()

        self.assertEqual(native.repo_push(base, "harbor"), compact({"success": True}))
        self.assertEqual(self.runs(), [["repository", "info", "--json", NI], ["branch", "show", NI],
                                       ["branch", "push", "feature", "--fast-forward-merge", NI]])
        self.assertEqual(native.repo_push(base, "harbor", "ignored", branch="main"), compact({"success": True}))
        self.assertEqual(self.runs(), [["repository", "info", "--json", NI],
                                       ["branch", "push", "main", "--fast-forward-merge", NI]])
        self.assertEqual(native.repo_pull(base, "harbor", remote="origin", branch="x"), compact({"success": True}))
        self.assertEqual(self.runs(), [["repository", "info", "--json", NI], ["sync", NI, "--reset"]])

        os.chdir(self.top)
        cloned = native.mird_clone(SERVER + "/harbor", "copy")
        self.assertEqual(cloned, compact({"success": True, "url": SERVER + "/harbor", "path": "copy"}))
        self.assertEqual(self.runs(), [["clone", SERVER + "/harbor", "copy", NI]])
        copy = json.loads(native.repo_read_manifest(self.top, "copy", "character", "bramble"))
        self.assertEqual(copy["version"], 2)
        self.assertEqual(native.repo_head_hash(self.top, "copy"), head)
        self.assertEqual(os.listdir(self.tmp), [])


class RemotesTest(StandInCase):
    def setUp(self):
        super().setUp()
        native.repo_init(self.base, "harbor")
        self.runs()

    def test_remote_table(self):
        self.assertEqual(native.repo_list_remotes(self.base, "harbor"), "[]")
        self.assertEqual(native.repo_add_remote(self.base, "harbor", "b", "mird://h/1"),
                         compact({"success": True, "remote": "b", "url": "mird://h/1"}))
        native.repo_add_remote(self.base, "harbor", "b", "mird://h/2")
        native.repo_add_remote(self.base, "harbor", "a", "mird://h/3")
        self.assertEqual(native.repo_list_remotes(self.base, "harbor"), '[["a","mird://h/3"],["b","mird://h/2"]]')
        self.assertEqual(native.repo_remove_remote(self.base, "harbor", "zzz"),
                         compact({"success": True, "remote": "zzz"}))
        native.repo_remove_remote(self.base, "harbor", "a")
        self.assertEqual(native.repo_list_remotes(self.base, "harbor"), '[["b","mird://h/2"]]')
        self.assertEqual(self.runs(), [])

    def test_push_and_pull_refuse_another_server_without_running_the_tool(self):
        with open(self.path("harbor", ".mock_remote_url"), "w", encoding="utf-8") as handle:
            handle.write("mird://10.0.0.9:41337/harbor\n")
        for call in (lambda: native.repo_push(self.base, "harbor", branch="main"),
                     lambda: native.repo_pull(self.base, "harbor")):
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertTrue(caught.exception.args[0].startswith(
                f"VCS error: repository remote mismatch: provider is configured for '{SERVER}' but repository "
                f"'harbor' at '{self.path('harbor')}' tracks 'mird://10.0.0.9:41337/harbor'."),
                caught.exception.args[0])
        self.assertEqual(self.runs(), [])


class FailureTest(StandInCase):
    def setUp(self):
        super().setUp()
        native.repo_init(self.base, "harbor")
        self.runs()

    def test_head_of_an_empty_history(self):
        self.faults({"command": "history", "exit": 0, "stdout": ""})
        self.assert_value_error(lambda: native.repo_head_hash(self.base, "harbor"),
                                "VCS error: no commits in mird workspace")

    def test_tool_failures_become_value_errors(self):
        self.faults({"command": "branch", "exit": 1, "stderr": "error: branch is locked"})
        for call in (lambda: native.repo_create_branch(self.base, "harbor", "b"),
                     lambda: native.repo_switch_branch(self.base, "harbor", "b"),
                     lambda: native.repo_list_branches(self.base, "harbor")):
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertTrue(caught.exception.args[0].startswith("VCS error: "), caught.exception.args[0])
            self.assertIn("branch is locked", caught.exception.args[0])

    def test_revert_ignores_the_author(self):
        head = native.repo_head_hash(self.base, "harbor")
        self.faults({"command": "revision revert", "exit": 0, "stdout": "Created revert revision r-new\n"})
        self.runs()
        self.assertEqual(native.repo_revert_commit(self.base, "harbor", head, "x"), "r-new")
        self.assertEqual(native.repo_revert_commit(self.base, "harbor", head, "y"), "r-new")
        runs = self.runs()
        self.assertEqual(runs[0], runs[1])

    def test_missing_repository_and_bad_arguments(self):
        missing = "operation requires a local TEV working tree for 'absent'; use 'tev pull absent' first"
        for call in (lambda: native.repo_list_branches(self.base, "absent"),
                     lambda: native.repo_push(self.base, "absent"),
                     lambda: native.repo_add_remote(self.base, "absent", "a", "u")):
            self.assert_value_error(call, missing)
        with self.assertRaises(TypeError):
            native.repo_history(self.base, "harbor", "character", "x", None)
        with self.assertRaises(OverflowError):
            native.repo_history(self.base, "harbor", "character", "x", -1)
        self.assertEqual(self.runs(), [])

    def test_clone_failure(self):
        with self.assertRaises(ValueError) as caught:
            native.mird_clone(SERVER + "/nothing", os.path.join(self.top, "dest"))
        self.assertTrue(caught.exception.args[0].startswith("VCS error: "))
        self.assertEqual(self.runs(), [["clone", SERVER + "/nothing", os.path.join(self.top, "dest"), NI]])


if __name__ == "__main__":
    unittest.main()
