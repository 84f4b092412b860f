#!/usr/bin/env bash
# Fails when one name has two definitions: builds both programs and every test program with GCC's
# link-time optimisation into the folder next to $1 (default: build, so build-odr), where the
# linker compares the types of all the objects of a program and -Werror=odr stops on any two
# that differ (two structs of one name, say, whose inline members the linker would keep one
# of). An ordinary build cannot see it: each object is compiled alone. Compiles without the
# optimiser, which the comparison does not need, and without the benchmarks.
# Usage: scripts/checks/odr.sh [BUILD-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/compiler-cache.sh
folder=${1:-build}-odr

cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTAMBLEWICK_WERROR=ON -DTAMBLEWICK_BUILD_BENCH=OFF \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON "${compiler_cache_options[@]}" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Werror=odr -Werror=lto-type-mismatch" >/dev/null
if ! cmake --build "$folder" --parallel "$(nproc)"; then
  echo "odr: the link-time build failed; a 'violates the C++ One Definition Rule' above names the two definitions" >&2
  exit 1
fi
echo "odr: both programs and every test program link with one definition per name"
