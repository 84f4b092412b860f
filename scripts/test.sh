#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the extra checks under scripts/checks/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

scripts/build.sh build-sanitize -DTAMBLEWICK_SANITIZE=ON -DTAMBLEWICK_BUILD_GUI=OFF -DTAMBLEWICK_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $check"
  "$check" build
done
echo "All tests passed."
