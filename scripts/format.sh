#!/usr/bin/env bash
# Rewrites the C++ sources given (default: every tracked one) to .clang-format. Anything else named
# (Markdown, shell, Python, CMake) is skipped: clang-format takes any file for C++ and mangles it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
files=()
if [ $# -eq 0 ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z '*.cpp' '*.h')
else
  for f in "$@"; do
    case "$f" in
      *.cpp | *.h) [ -f "$f" ] && files+=("$f") ;;
      *) echo "format.sh: skipping $f (not a C++ source)" >&2 ;;
    esac
  done
fi
[ ${#files[@]} -eq 0 ] || clang-format -i "${files[@]}"
