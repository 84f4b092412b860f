#!/usr/bin/env bash
# Sets up, builds and runs the tests. Without arguments: builds build/ (incrementally) and runs
# every test of the suite there, unit, system and window tests alike (the window offscreen; the
# FUSE tests when run as root). With step names it runs those steps, with --all every step, as CI
# does; --list names them.
# A failing step does not stop the later ones (but those that need the build it made); the
# summary at the end gives each step's seconds and names every step that failed, and the exit
# status is 1 when any did.
# Usage: scripts/test.sh [--all | --list | STEP...]
set -euo pipefail
cd "$(dirname "$0")/.."

# name, whether it needs build/, what it does. Every check under scripts/checks/ is a step too,
# named after its file; a new check is a step without more ado.
steps=(
  "build           -    builds build/ (RelWithDebInfo, warnings as errors)"
  "tests           yes  runs every test in build/ (ctest -L unit, -L system or -L gui runs one kind)"
  "as-user         -    as root: builds a copy at -O3 (Release, warnings as errors) as nobody and runs every test there as nobody, with a long TMPDIR holding a space"
  "asan            -    builds build-sanitize and runs every test but the window's under AddressSanitizer and UndefinedBehaviorSanitizer"
  "tsan            -    builds build-tsan and runs the tests of the run, the platform layer and the CLI under ThreadSanitizer"
  "fuzz            -    scripts/checks/fuzz.sh: the fuzz targets over every seed and kept input, then fuzzing each for a while"
  "packaging       yes  scripts/checks/packaging.sh: the installation and the Debian package of build/, and that the package is reproducible"
  "release-builds  -    scripts/checks/release-builds.sh: a packager's configuration, and -O3 with warnings as errors with Clang (and GCC)"
  "setup           -    scripts/checks/setup.sh: scripts/setup.sh as a normal user, against stand-in package tools"
  "odr             -    scripts/checks/odr.sh: both programs and the test programs linked with GCC's link-time optimisation, which fails on two definitions of one name"
  "format          -    scripts/checks/format.sh: the C++ files changed against origin/main or in the working tree laid out as .clang-format says (with --all: every file)"
)
for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  name=$(basename "$check" .sh)
  [[ " ${steps[*]%% *} " == *" $name "* ]] || steps+=("$name - $check")
done
step_names=()
for line in "${steps[@]}"; do step_names+=("${line%% *}"); done

usage() {
  echo "Usage: scripts/test.sh [--all | --list | STEP...]"
  echo "Without arguments: build tests. --all: every step. Steps:"
  list_steps
}
list_steps() {
  local line name needs what
  for line in "${steps[@]}"; do
    read -r name needs what <<<"$line"
    printf '%-15s %s\n' "$name" "$what"
  done
}

selected=()
whole_tree=()
case "${1:-}" in
  "") selected=(build tests) ;;
  --all) selected=("${step_names[@]}"); whole_tree=(--whole-tree) ;;
  --list) list_steps; exit 0 ;;
  -h | --help) usage; exit 0 ;;
  *)
    for wanted in "$@"; do
      if [[ " ${step_names[*]} " != *" $wanted "* ]]; then
        echo "test.sh: no step $wanted" >&2
        usage >&2
        exit 1
      fi
    done
    # In the order of the list, each once, with the build first where a step needs it.
    needs_build=no
    for line in "${steps[@]}"; do
      read -r name needs _ <<<"$line"
      [[ " $* " == *" $name "* ]] && [ "$needs" = yes ] && needs_build=yes
    done
    for name in "${step_names[@]}"; do
      if [[ " $* " == *" $name "* ]] || { [ "$name" = build ] && [ "$needs_build" = yes ]; }; then
        selected+=("$name")
      fi
    done
    ;;
esac
is_selected() { [[ " ${selected[*]} " == *" $1 "* ]]; }

scripts/setup.sh
source scripts/compiler-cache.sh

jobs=$(nproc)
failed=()
summary=()
build_failed=no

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

run_tests() {
  ctest --test-dir build --output-on-failure --parallel "$jobs"
}

run_as_user() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Already running as a normal user: the tests step is that pass."
    return 0
  fi
  scripts/test-as-user.sh nobody
}

# No benchmarks: they are timed, not checked, and the sanitizers would only slow them.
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

# As root the unprivileged pass compiles at -O3 with GCC, so the release check need not.
if is_selected as-user && [ "$(id -u)" -eq 0 ]; then
  export TAMBLEWICK_RELEASE_COMPILERS=${TAMBLEWICK_RELEASE_COMPILERS:-clang}
fi

for name in "${selected[@]}"; do
  needs=-
  for line in "${steps[@]}"; do
    [ "${line%% *}" = "$name" ] && read -r _ needs _ <<<"$line"
  done
  if [ "$needs" = yes ] && [ "$build_failed" = yes ]; then
    summary+=("FAILED  0s  $name (not run: the build failed)")
    failed+=("$name")
    continue
  fi
  case $name in
    build) step build scripts/build.sh build || build_failed=yes ;;
    tests) step tests run_tests || true ;;
    as-user) step as-user run_as_user || true ;;
    asan) step asan sanitized || true ;;
    tsan) step tsan thread_sanitized || true ;;
    format) step format scripts/checks/format.sh "${whole_tree[@]}" || true ;;
    *) step "$name" "scripts/checks/$name.sh" build || true ;;
  esac
done

echo
echo "Summary (seconds per step, $SECONDS in all):"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
echo "All passed."
