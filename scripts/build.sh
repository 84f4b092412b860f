#!/usr/bin/env bash
# Configures (once) and builds into build/ (or the folder in $1, with further CMake options after
# it). Our own builds treat warnings as errors, which a build with the project's defaults does not,
# and compile through ccache where it is installed (scripts/compiler-cache.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
build_dir=${1:-build}
shift || true
if [ ! -f "$build_dir/CMakeCache.txt" ] || [ $# -gt 0 ] \
   || ! grep -q '^TAMBLEWICK_WERROR:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLEWICK_WERROR=ON "$@"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
