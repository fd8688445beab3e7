"""MB/s of content_hash_from_bytes from Python on 256 MiB, beside `b3sum --num-threads 1`.

Run with PYTHONPATH=build/python and the 3.13 interpreter."""

import os
import subprocess
import tempfile

from tev_sdk import _native

from timing import best_of

SIZE = 256 << 20


def rate(seconds):
    return SIZE / seconds / 1e6


data = os.urandom(SIZE)
python_seconds = best_of(5, lambda: _native.content_hash_from_bytes(data))
with tempfile.NamedTemporaryFile() as handle:
    handle.write(data)
    handle.flush()
    b3sum_seconds = best_of(5, lambda: subprocess.run(["b3sum", "--num-threads", "1", handle.name],
                                                      check=True, capture_output=True))
print(f"python content_hash_from_bytes: {rate(python_seconds):8.0f} MB/s")
print(f"b3sum --num-threads 1:          {rate(b3sum_seconds):8.0f} MB/s")
