#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build; when run as root, once more as an
# unprivileged user with a private TMPDIR (scripts/test-as-user.sh); once under AddressSanitizer
# and UndefinedBehaviorSanitizer; the threaded parts (the run, the platform layer, the CLI) once
# more under ThreadSanitizer; then the extra checks under scripts/checks/.
# A failing step does not stop the later ones (unless they need its build); the summary at the
# end names every step that failed, and the exit status is 1 when any did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
failed=()
summary=()

# step NAME COMMAND...: runs the command, times it and notes how it went.
step() {
  local name=$1 started=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    summary+=("ok      ${took}s  $name")
  else
    summary+=("FAILED  ${took}s  $name (exit status $status)")
    failed+=("$name")
  fi
  return "$status"
}

run_as_user() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Already running as a normal user: the tests above were that pass."
    return 0
  fi
  scripts/test-as-user.sh nobody
}

sanitized() {
  scripts/build.sh build-sanitize -DTAMBLEWICK_SANITIZE=ON -DTAMBLEWICK_BUILD_GUI=OFF -DTAMBLEWICK_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
}

# Only the tests of the code that runs threads and signal handlers: the run and its engine, the
# platform layer and the CLI. The window's tests stay out, as Qt itself is not instrumented.
# Any report fails the test it comes from; there are no suppressions.
thread_sanitized() {
  local source tests=()
  for source in tests/conversion/run/*_test.cpp tests/platform/*_test.cpp tests/cli/*_test.cpp; do
    tests+=("$(basename "$source" .cpp)")
  done
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLEWICK_WERROR=ON \
    -DTAMBLEWICK_TSAN=ON -DTAMBLEWICK_BUILD_GUI=OFF -DTAMBLEWICK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan --parallel "$jobs" --target "${tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -E '_NOT_BUILT$'
}

if step "build" scripts/build.sh build; then
  step "tests" ctest --test-dir build --output-on-failure --parallel "$jobs" || true
  # Root: the unprivileged pass builds at -O3 with GCC, so the release check need not.
  if [ "$(id -u)" -eq 0 ]; then
    export TAMBLEWICK_RELEASE_COMPILERS=${TAMBLEWICK_RELEASE_COMPILERS:-clang}
  fi
  step "tests as an unprivileged user" run_as_user || true
  step "tests under the sanitizers" sanitized || true
  step "tests under ThreadSanitizer" thread_sanitized || true
  for check in scripts/checks/*.sh; do
    [ -e "$check" ] || continue
    step "$check" "$check" build || true
  done
fi

echo
echo "Summary (seconds per step, $SECONDS in all):"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed."
