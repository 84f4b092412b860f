#!/usr/bin/env bash
# Fails on any difference between the C++ sources and what .clang-format makes of them, naming
# each file and showing the difference. Checks the files changed against origin/main (where that
# branch is known) and those changed in the working tree; --whole-tree checks every tracked file.
# The formatter is pinned to clang-format-14, Debian 12's, since other versions lay code out
# differently under the same settings.
# Usage: scripts/checks/format.sh [--whole-tree]
set -euo pipefail
cd "$(dirname "$0")/../.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "format: $formatter is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

if [ "${1:-}" = --whole-tree ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  base=()
  if git rev-parse -q --verify origin/main >/dev/null; then
    base=("$(git merge-base origin/main HEAD)")
  fi
  mapfile -t files < <({
    ((${#base[@]})) && git diff --name-only --diff-filter=d "${base[0]}" HEAD -- '*.cpp' '*.h'
    git diff --name-only --diff-filter=d HEAD -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'
  } | sort -u)
fi

status=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! "$formatter" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" -; then
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "format: the files above differ from their layout; $formatter -i FILE lays them out" >&2
else
  echo "format: ${#files[@]} files checked, all laid out as .clang-format says"
fi
exit "$status"
