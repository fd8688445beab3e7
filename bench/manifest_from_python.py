"""Manifest JSON reading and manifest validation as a Python caller pays for them, beside
their Python anchors in one run.

- read:     manifest_bump_version(text) against json.loads(text) in this interpreter.
- validate: validate_manifest(text) against json.loads(text) followed by
            list(Draft202012Validator(schema).iter_errors(doc)) with the module's own
            manifest_schema_json(), run in a Python that has jsonschema (ANCHOR_PYTHON,
            default python3.11) as a child process, validator built once.

Rounds interleave ours and the anchor; each side keeps its best time. Each ratio is the
anchor's time over ours, printed with its goal.

Run with the 3.13 interpreter: PYTHONPATH=build/python python3.13 bench/manifest_from_python.py"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_of  # noqa: E402

ROUNDS = 7
RUNS_PER_ROUND = 3


def hex_digits(seed):
    return "".join("0123456789abcdef"[(seed * 2654435761 + i * 40503) % 16] for i in range(64))


def representation(i):
    return {"hash": "blake3:" + hex_digits(i), "format": "png" if i % 2 else "glb",
            "uri": f"s3://assets/moonharbor/bramble/{i}.bin", "tier": "draft" if i % 3 == 0 else "production"}


def manifest(properties, representations):
    return {
        "id": "tev://moonharbor/character/bramble",
        "name": "Bramble",
        "entity_type": "character",
        "version": 7,
        "principals": {"owners": ["did:key:z6MkOwner"], "maintainers": ["did:key:z6MkMaint1", "did:key:z6MkMaint2"]},
        "properties": properties,
        "representations": {f"view_{i:05d}": representation(i) for i in range(representations)},
        "references": {"appears_in": ["tev://moonharbor/scene/harbor-night", "tev://moonharbor/scene/storm"]},
        "provenance": {"model": "stable-diffusion-3", "prompt_hash": "blake3:" + hex_digits(99), "seed": "42",
                       "parameters": {"cfg_scale": "7.5", "steps": "30"},
                       "derived_from": "tev://moonharbor/character/bramble/v1", "created_at": "2025-01-02T03:04:05Z"},
        "metadata": {"source": "benchmark"},
    }


def wide_properties(count):
    return {f"trait_{i:06d}": {"description": f"A toy explorer no. {i}",
                               "tags": ["brave", "shy"], "weight": 0.25 * i} for i in range(count)}


def small_properties(count):
    return {f"trait_{i:05d}": {"note": f"entry {i}", "weight": 0.25 * i, "n": i} for i in range(count)}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


# (name, text builder, what is timed, goal)
CASES = [
    ("read 100k members", lambda: compact(manifest(wide_properties(100_000), 0)), "read", 2.0),
    ("read 10k members", lambda: compact(manifest(wide_properties(10_000), 0)), "read", 1.5),
    ("validate typical", lambda: compact(manifest(small_properties(12), 4)), "validate", 25.0),
    ("validate large", lambda: compact(manifest(small_properties(6_000), 5_000)), "validate", 30.0),
]


def anchor_main(directory):
    """Child process: times json.loads + iter_errors on request, one line per request."""
    from jsonschema import Draft202012Validator

    with open(os.path.join(directory, "schema.json"), encoding="utf-8") as handle:
        validator = Draft202012Validator(json.load(handle))
    texts = {}
    for line in sys.stdin:
        name, runs = line.rstrip("\n").rsplit(" ", 1)
        if name not in texts:
            with open(os.path.join(directory, name + ".json"), encoding="utf-8") as handle:
                texts[name] = handle.read()
            assert not list(validator.iter_errors(json.loads(texts[name]))), name + " is not valid"
        text = texts[name]
        seconds = best_of(int(runs), lambda: list(validator.iter_errors(json.loads(text))))
        print(seconds, flush=True)


def main():
    import tev_sdk._native as native

    anchor_python = os.environ.get("ANCHOR_PYTHON", "python3.11")
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "schema.json"), "w", encoding="utf-8") as handle:
            handle.write(native.manifest_schema_json())
        texts = {}
        for name, build, kind, _ in CASES:
            texts[name] = build()
            if kind == "validate":
                assert native.validate_manifest(texts[name]) == '{"valid":true}', name
                with open(os.path.join(directory, name + ".json"), "w", encoding="utf-8") as handle:
                    handle.write(texts[name])
        anchor = subprocess.Popen([anchor_python, os.path.abspath(__file__), "--anchor", directory],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def anchor_time(name):
            anchor.stdin.write(f"{name} {RUNS_PER_ROUND}\n")
            anchor.stdin.flush()
            return float(anchor.stdout.readline())

        print(f"{'case':20} {'bytes':>10} {'ours':>11} {'anchor':>11} {'ratio':>8} {'goal':>6}")
        try:
            for name, _, kind, goal in CASES:
                text = texts[name]
                ours_call = native.manifest_bump_version if kind == "read" else native.validate_manifest
                ours = anchor_best = float("inf")
                for _ in range(ROUNDS):
                    ours = min(ours, best_of(RUNS_PER_ROUND, lambda: ours_call(text)))
                    if kind == "read":
                        anchor_best = min(anchor_best, best_of(RUNS_PER_ROUND, lambda: json.loads(text)))
                    else:
                        anchor_best = min(anchor_best, anchor_time(name))
                ratio = anchor_best / ours
                verdict = "met" if ratio >= goal else "NOT met"
                print(f"{name:20} {len(text.encode()):>10} {ours * 1e3:>8.3f} ms {anchor_best * 1e3:>8.3f} ms "
                      f"{ratio:>7.1f}x {goal:>5.1f}x {verdict}")
        finally:
            anchor.stdin.close()
            anchor.wait()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--anchor":
        anchor_main(sys.argv[2])
    else:
        main()
