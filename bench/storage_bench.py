"""MB/s of ingest_media on 256 MiB: into a local store beside `b3sum` plus a plain file
copy of the same data, and into a moto S3 server beside boto3's put_object; and the peak
memory of an ingestion beyond the data itself.

Run with the 3.13 interpreter and PYTHONPATH=build/python; the S3 part needs Python 3.11
with moto and boto3 (TEV_MOTO_PYTHON overrides the interpreter)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from timing import best_of

SIZE = 256 << 20
RUNS = 5
HERE = os.path.dirname(os.path.abspath(__file__))
MOTO = os.path.join(HERE, "..", "tests", "tools", "moto_s3.py")

# Ingests the data file RUNS times, each into a fresh object, and reports the best time
# and the peak memory beyond the data.
INGEST = """
import json, os, resource, sys, time
from tev_sdk import _native
with open(sys.argv[1], "rb") as handle:
    data = handle.read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = float("inf")
for run in range(int(sys.argv[2])):
    start = time.perf_counter()
    identity = _native.ingest_media(data, f"run{run}")
    best = min(best, time.perf_counter() - start)
    if sys.argv[3]:
        os.remove(os.path.join(sys.argv[3], ".tev-assets", identity[len("blake3:"):] + f".run{run}"))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "extra_bytes": (peak - before) * 1024}))
"""

BOTO3_PUT = """
import json, sys, time
import boto3
from botocore.config import Config
info = json.loads(sys.argv[2])
s3 = boto3.client("s3", endpoint_url=info["endpoint"], region_name="us-east-1",
                  aws_access_key_id=info["access_key"], aws_secret_access_key=info["secret_key"],
                  config=Config(s3={"addressing_style": "path"}))
with open(sys.argv[1], "rb") as handle:
    data = handle.read()
best = float("inf")
for run in range(int(sys.argv[3])):
    start = time.perf_counter()
    s3.put_object(Bucket=info["bucket"], Key=f"boto3/run{run}", Body=data)
    best = min(best, time.perf_counter() - start)
print(json.dumps({"seconds": best}))
"""


def rate(seconds):
    return SIZE / seconds / 1e6


def run_json(argv, env=None):
    done = subprocess.run(argv, env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def storage_env(**variables):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TEV_STORAGE", "TEV_S3", "TEV_DIR", "AWS_"))}
    env.update(variables)
    return env


def main():
    work = tempfile.mkdtemp(prefix="tev-storage-bench-")
    try:
        source = os.path.join(work, "data.bin")
        with open(source, "wb") as handle:
            handle.write(os.urandom(SIZE))
        copy = os.path.join(work, "copy.bin")

        def remove_copy():
            if os.path.exists(copy):
                os.remove(copy)

        b3sum = best_of(RUNS, lambda: subprocess.run(["b3sum", source], check=True, capture_output=True))
        b3sum_one = best_of(RUNS, lambda: subprocess.run(["b3sum", "--num-threads", "1", source], check=True,
                                                          capture_output=True))
        cp = best_of(RUNS, lambda: subprocess.run(["cp", source, copy], check=True), remove_copy)
        cp_sync = best_of(RUNS, lambda: subprocess.run(["sh", "-c", f'cp "$0" "$1" && sync "$1"', source, copy],
                                                       check=True), remove_copy)
        remove_copy()
        store = os.path.join(work, "store")
        local = run_json([sys.executable, "-c", INGEST, source, str(RUNS), store],
                         storage_env(TEV_DIR=store, HOME=work))

        print(f"{'local, 256 MiB':44} {'MB/s':>8}")
        print(f"{'ingest_media (local, fsync before rename)':44} {rate(local['seconds']):8.0f}")
        print(f"{'b3sum (all threads)':44} {rate(b3sum):8.0f}")
        print(f"{'b3sum --num-threads 1':44} {rate(b3sum_one):8.0f}")
        print(f"{'cp':44} {rate(cp):8.0f}")
        print(f"{'b3sum + cp (hash-plus-copy)':44} {rate(b3sum + cp):8.0f}")
        print(f"{'cp + sync':44} {rate(cp_sync):8.0f}")
        print(f"ingest_media / hash-plus-copy: {(b3sum + cp) / local['seconds']:.2f}x")
        print(f"peak memory beyond the data: {local['extra_bytes'] / SIZE:.2f} copies of it")

        python = os.environ.get("TEV_MOTO_PYTHON") or shutil.which("python3.11")
        if not python:
            print("S3: skipped (no Python 3.11 with moto)")
            return
        moto = subprocess.Popen([python, MOTO], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            info = json.loads(moto.stdout.readline())
            s3_runs = 3
            ingest = run_json([sys.executable, "-c", INGEST, source, str(s3_runs), ""],
                              storage_env(HOME=work, TEV_STORAGE_BACKEND="s3", TEV_S3_BUCKET=info["bucket"],
                                          AWS_ENDPOINT_URL=info["endpoint"], AWS_ACCESS_KEY_ID=info["access_key"],
                                          AWS_SECRET_ACCESS_KEY=info["secret_key"], AWS_REGION="us-east-1"))
            boto3 = run_json([python, "-c", BOTO3_PUT, source, json.dumps(info), str(s3_runs)])
        finally:
            moto.stdin.close()
            moto.wait()
        print()
        print(f"{'S3 (moto on loopback), 256 MiB':44} {'MB/s':>8}")
        print(f"{'ingest_media (HEAD + signed PUT)':44} {rate(ingest['seconds']):8.0f}")
        print(f"{'boto3 put_object':44} {rate(boto3['seconds']):8.0f}")
        print(f"peak memory beyond the data: {ingest['extra_bytes'] / SIZE:.2f} copies of it")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
