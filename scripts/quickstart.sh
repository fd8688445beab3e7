#!/usr/bin/env bash
# Installs the dependencies, builds the module and runs the quick-start example.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
PYTHONPATH="${BUILD_DIR:-$here/build}/python" "$("$here/scripts/find_python.sh")" "$here/examples/quickstart.py"
