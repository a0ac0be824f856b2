#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what .clang-format makes of it; never rewrites.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "Formatting: every source matches .clang-format."
