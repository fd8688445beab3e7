"""MB/s of Python's libyaml-based YAML loader and dumper (yaml.CSafeLoader, yaml.CSafeDumper)
on the manifest text that bench/yaml_bench saves, to set beside the core's figures.

    TEV_YAML_BENCH_TEXT=/tmp/manifest.yaml build/bench/yaml_bench
    python3.11 bench/yaml_python_bench.py /tmp/manifest.yaml
"""

import sys

import yaml

from timing import best_of


text = open(sys.argv[1], encoding="utf-8").read()
size = len(text.encode("utf-8"))
data = yaml.load(text, Loader=yaml.CSafeLoader)
load = best_of(3, lambda: yaml.load(text, Loader=yaml.CSafeLoader))
dump = best_of(3, lambda: yaml.dump(data, Dumper=yaml.CSafeDumper, allow_unicode=True, sort_keys=False, width=-1))
print(f"text {size / 1e6:.2f} MB")
print(f"yaml.CSafeLoader  {load * 1e3:8.1f} ms  {size / load / 1e6:7.1f} MB/s")
print(f"yaml.CSafeDumper  {dump * 1e3:8.1f} ms  {size / dump / 1e6:7.1f} MB/s")
