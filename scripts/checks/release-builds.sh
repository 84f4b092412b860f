#!/usr/bin/env bash
# Checks the builds a packager makes, next to the build folder in $1 (default: build):
# - configuring with the project's defaults and -DBUILD_TESTING=OFF needs neither GoogleTest nor
#   Google Benchmark (both hidden from CMake here), leaves warnings as warnings and makes no test
#   or benchmark;
# - everything compiles at -O3 (Release) with warnings as errors with each compiler named in
#   TAMBLEWICK_RELEASE_COMPILERS (default "gcc clang"; scripts/test.sh drops gcc when the
#   unprivileged pass already built that way). Compile only: the tests run elsewhere.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/compiler-cache.sh
base=${1:-build}
compilers=${TAMBLEWICK_RELEASE_COMPILERS:-gcc clang}

failures=0
fail() {
  echo "release: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "release: ok: $*"; }

# ---------------------------------------------------------------- a packager's configuration
packager="$base-packager"
work_log=$(mktemp)
rm -rf "$packager"
if cmake -S . -B "$packager" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
     >"$work_log" 2>&1; then
  pass "configures with -DBUILD_TESTING=OFF without GoogleTest and Google Benchmark"
  grep -q '^TAMBLEWICK_WERROR:BOOL=OFF$' "$packager/CMakeCache.txt" \
    && pass "warnings are not errors by default" \
    || fail "a build with the defaults treats warnings as errors: $(grep '^TAMBLEWICK_WERROR' "$packager/CMakeCache.txt")"
  # -Werror=format-security is part of the hardening and stays; a bare -Werror must not.
  if [ -f "$packager/compile_commands.json" ] && grep -qE -- '-Werror([ "]|$)' "$packager/compile_commands.json"; then
    fail "a build with the defaults compiles with -Werror"
  fi
  # Each of the two folders makes its helper library whatever else it holds.
  made=$(cmake --build "$packager" --target help | grep -oE 'tamblewick_(test_support|bench_builder)' | sort -u | tr '\n' ' ' || true)
  [ -z "$made" ] && pass "the packager's build makes no test or benchmark" \
    || fail "the packager's build still makes: $made"
else
  fail "configuring with -DBUILD_TESTING=OFF without GoogleTest and Google Benchmark failed:"
  sed 's/^/    /' "$work_log" >&2
fi
rm -rf "$packager" "$work_log"

# ---------------------------------------------------------------- -O3 with warnings as errors
for compiler in $compilers; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) fail "unknown compiler $compiler (gcc or clang)"; continue ;;
  esac
  command -v "$cxx" >/dev/null || { fail "$cxx is missing (scripts/setup.sh installs it)"; continue; }
  folder="$base-release-$compiler"
  log="$folder/release-check.log"
  mkdir -p "$folder"
  started=$SECONDS
  if cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBLEWICK_WERROR=ON \
       -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${compiler_cache_options[@]}" >"$log" 2>&1 \
     && cmake --build "$folder" --parallel "$(nproc)" >>"$log" 2>&1; then
    pass "everything compiles at -O3 with warnings as errors with $cxx ($((SECONDS - started))s)"
  else
    fail "compiling at -O3 with warnings as errors with $cxx failed (all of it in $log):"
    grep -E -A12 'error:|FAILED:' "$log" | head -n 80 | sed 's/^/    /' >&2
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "release: $failures check(s) failed" >&2
  exit 1
fi
echo "release: all checks passed"
