#!/usr/bin/env bash
# Prints the path of a working CPython 3.13 interpreter: the interpreter's own file, so that
# callers never start it through a version manager's shim.
# TEV_PYTHON overrides the search; otherwise python3.13 on PATH (when it runs),
# then the pyenv installation of 3.13.
set -euo pipefail
own_path='import sys; assert sys.version_info[:2] == (3, 13); print(sys.executable)'
if [ -n "${TEV_PYTHON:-}" ]; then
  "$TEV_PYTHON" -c "$own_path" 2>/dev/null && exit 0
  echo "TEV_PYTHON=$TEV_PYTHON is not a working CPython 3.13" >&2; exit 1
fi
if command -v python3.13 >/dev/null 2>&1 && python3.13 -c "$own_path" 2>/dev/null; then
  exit 0
fi
root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
for candidate in "$root"/versions/3.13*/bin/python3.13; do
  if [ -x "$candidate" ] && "$candidate" -c "$own_path" 2>/dev/null; then exit 0; fi
done
echo "no CPython 3.13 found: install it or set TEV_PYTHON" >&2
exit 1
