"""Time per validation with jsonschema's Draft202012Validator (schema compiled once) on
the documents of bench/schema_bench.cpp, for comparison with the core's validator.

Run with a Python 3.11 that has jsonschema:
  build-bench/bench/schema_bench --write-documents DIR && python3.11 bench/schema_from_python.py DIR"""

import json
import os
import sys
import timeit

from jsonschema import Draft202012Validator


def load(directory, name):
    with open(os.path.join(directory, name), encoding="utf-8") as handle:
        return json.load(handle)


def per_call(validator, document):
    assert not list(validator.iter_errors(document)), "document is not valid"
    timer = timeit.Timer(lambda: list(validator.iter_errors(document)))
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number


def main(directory):
    manifest = Draft202012Validator(load(directory, "manifest_schema.json"))
    commit = Draft202012Validator(load(directory, "commit_schema.json"))
    for label, validator, name in (
        ("typical manifest", manifest, "typical_manifest.json"),
        ("large manifest", manifest, "large_manifest.json"),
        ("typical commit", commit, "typical_commit.json"),
    ):
        seconds = per_call(validator, load(directory, name))
        print(f"{label:18} {seconds * 1e6:12.1f} us per validation")


if __name__ == "__main__":
    main(sys.argv[1])
