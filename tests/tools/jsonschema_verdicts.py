"""Independent verdicts for the schema cross-check: runs the `jsonschema` package's
Draft202012Validator (format not asserted) over JSON-lines instances.

Usage: jsonschema_verdicts.py SCHEMA_FILE INSTANCES_FILE OUTPUT_FILE
Writes one line per instance: a JSON array of the instance paths (JSON Pointers) of
every error, sorted, a path repeated once per error at it."""

import json
import sys

from jsonschema import Draft202012Validator


def pointer(path):
    return "".join("/" + str(step).replace("~", "~0").replace("/", "~1") for step in path)


def main(schema_file, instances_file, output_file):
    with open(schema_file, encoding="utf-8") as handle:
        schema = json.load(handle)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    with open(instances_file, encoding="utf-8") as source, open(output_file, "w", encoding="utf-8") as out:
        for line in source:
            instance = json.loads(line)
            paths = sorted(pointer(error.absolute_path) for error in validator.iter_errors(instance))
            out.write(json.dumps(paths) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:4])
