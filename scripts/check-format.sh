#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as .clang-format
# says, with Debian's clang-format (other versions lay some lines out
# differently). To mend: clang-format -i $(git ls-files '*.c' '*.cpp' '*.h' '*.inc')
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang-format git
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' '*.inc')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"
