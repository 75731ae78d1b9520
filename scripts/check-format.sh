#!/usr/bin/env bash
# Fails, naming each file, when a C or C++ source of the tree differs from what clang-format
# (with the tree's .clang-format) makes of it. Fix with: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted as .clang-format says: $file"
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h' '*.c')
exit "$status"
