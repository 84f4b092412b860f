#!/usr/bin/env bash
# Configures and builds, the tests included, into build/ (or the folder in $1, with further CMake
# options after it, and after --target the targets to build instead of all). Our own builds treat
# warnings as errors, which a build with the project's defaults does not, and compile through
# ccache where it is installed (scripts/compiler-cache.sh; TAMBLEWICK_CCACHE=0 leaves it out, in
# a folder built before too). TAMBLEWICK_BMPSUITE_DIR in the environment says where the BMP Suite
# is. A folder is configured again whenever it was not configured so: a release build of your
# own in build/ (Release, tests off) stays as it is, and the scripts build in
# build-dev/ instead (scripts/build-folder.sh), saying so.
# Usage: scripts/build.sh [FOLDER [CMAKE-OPTION...] [--target TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
source scripts/build-folder.sh
build_dir=${1:-$(default_build_folder)}
shift || true
options=()
while [ $# -gt 0 ] && [ "$1" != --target ]; do
  options+=("$1")
  shift
done
targets=("$@")

cache="$build_dir/CMakeCache.txt"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" 2>/dev/null; }
wanted_launcher=${CMAKE_CXX_COMPILER_LAUNCHER:-}
suite=()
[ -n "${TAMBLEWICK_BMPSUITE_DIR:-}" ] && suite=("-DTAMBLEWICK_BMPSUITE_DIR=$(realpath -m "$TAMBLEWICK_BMPSUITE_DIR")")
if [ ! -f "$cache" ] || ((${#options[@]})) || [ "$(cached TAMBLEWICK_WERROR)" != ON ] \
   || [ "$(cached BUILD_TESTING)" != ON ] || [ "$(cached CMAKE_CXX_COMPILER_LAUNCHER)" != "$wanted_launcher" ] \
   || { ((${#suite[@]})) && [ "$(cached TAMBLEWICK_BMPSUITE_DIR)" != "${suite[0]#*=}" ]; }; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLEWICK_WERROR=ON -DBUILD_TESTING=ON \
    "${compiler_cache_options[@]}" "${suite[@]}" "${options[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
