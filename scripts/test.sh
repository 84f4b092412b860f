#!/usr/bin/env bash
# Sets up, builds and runs the tests. Without arguments: builds build/ (incrementally, the tests
# always among what it builds; build-dev/ where build/ is a configuration of your own, which it
# leaves alone: scripts/build-folder.sh) and runs every test of the suite there, unit, system and
# window tests alike (the window offscreen; the FUSE tests when run as root). With step names it
# runs those steps, with --all every step, as CI does; --list names them.
# A failing step does not stop the later ones (but those that need the build it made); the
# summary at the end gives each step's seconds, how many tests each run skipped and why, and
# names every step that failed, and the exit status is 1 when any did. A step that runs a minute
# or more says so every minute.
# Usage: scripts/test.sh [--all | --list | STEP...]
set -euo pipefail
cd "$(dirname "$0")/.."

# name, whether it needs build/, what it does. Every check under scripts/checks/ is a step too,
# named after its file; a new check is a step without more ado.
steps=(
  "build           -    builds build/ (RelWithDebInfo, warnings as errors, the tests too; build-dev/ where build/ is a configuration of your own)"
  "tests           yes  runs every test in that build (ctest -L unit, -L system or -L gui runs one kind), and says which were skipped and why"
  "as-user         -    as root: builds a copy at -O3 (Release, warnings as errors) as nobody and runs every test there as nobody, with a long TMPDIR holding a space"
  "debug           -    builds build-debug (Debug: no optimiser, nothing inlined) and runs every test there"
  "asan            -    builds build-sanitize and runs every test, the window's too, under AddressSanitizer and UndefinedBehaviorSanitizer"
  "tsan            -    builds build-tsan and runs the tests of the run, the platform layer, the CLI and the window's runs under ThreadSanitizer"
  "fuzz            -    scripts/checks/fuzz.sh: the fuzz targets over every seed and kept input, then fuzzing each for a while"
  "packaging       yes  scripts/checks/packaging.sh: the installation and the Debian package of build/, and that the package is reproducible"
  "release-builds  -    scripts/checks/release-builds.sh: a packager's configuration, and -O3 with warnings as errors with Clang (and GCC)"
  "setup           -    scripts/checks/setup.sh: scripts/setup.sh as a normal user, against stand-in package tools"
  "odr             -    scripts/checks/odr.sh: both programs and the test programs linked with GCC's link-time optimisation, which fails on two definitions of one name"
  "include-layers  -    scripts/checks/include-layers.sh: every include in src/ points down its layers, and no Qt below the front ends"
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
source scripts/build-folder.sh
build_folder=$(default_build_folder)

jobs=$(nproc)
failed=()
summary=()
build_failed=no

# step NAME COMMAND...: runs the command, times it and notes how it went, with what its test runs
# skipped. A step that runs a minute or longer says every minute that it still does.
step() {
  local name=$1 started=$SECONDS status=0 alive
  shift
  echo "== $name"
  skip_notes=()
  (
    sleeper=
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    while :; do
      sleep 60 &
      sleeper=$!
      wait "$sleeper"
      echo "== $name: still running, $((SECONDS - started))s"
    done
  ) &
  alive=$!
  "$@" || status=$?
  kill "$alive" 2>/dev/null || true
  wait "$alive" 2>/dev/null || true
  local took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    summary+=("ok      ${took}s  $name")
  else
    summary+=("FAILED  ${took}s  $name (exit status $status)")
    failed+=("$name")
  fi
  local note
  for note in "${skip_notes[@]}"; do summary+=("            $note"); done
  return "$status"
}

# run_suite FOLDER [CTEST-OPTION...]: runs the tests of a build folder, and notes how many were
# skipped and why (ctest counts a skipped test among those passed, its reason only in its output).
run_suite() {
  local folder=$1 status=0 results
  shift
  results="$PWD/$folder/test-results.xml"
  rm -f "$results"
  ctest --test-dir "$folder" --output-on-failure --parallel "$jobs" --output-junit "$results" \
    --test-output-size-passed 262144 "$@" || status=$?
  if [ -f "$results" ]; then
    local line
    while IFS= read -r line; do
      echo "$folder: $line"
      skip_notes+=("$folder: $line")
    done < <(scripts/skipped-tests.py "$results")
  fi
  return "$status"
}

run_tests() {
  run_suite "$build_folder"
}

run_as_user() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Already running as a normal user: the tests step is that pass."
    return 0
  fi
  # Its lines as they come, and what it says it skipped into the summary.
  local status=0 line
  while IFS= read -r line; do
    if [[ $line == "as-user exit status "* ]]; then
      status=${line##* }
      continue
    fi
    echo "$line"
    [[ $line =~ ^as-user:\ +[0-9]+\  ]] && skip_notes+=("$line")
  done < <(scripts/test-as-user.sh nobody 2>&1 || echo "as-user exit status $?")
  return "$status"
}

# Where every inline function is an out-of-line call, the one the linker keeps is the one that
# runs: what the optimised builds hide.
debug_build() {
  scripts/build.sh build-debug -DCMAKE_BUILD_TYPE=Debug -DTAMBLEWICK_BUILD_BENCH=OFF
  run_suite build-debug
}

# No benchmarks: they are timed, not checked, and the sanitizers would only slow them. The
# window's tests run too, offscreen; the only leaks let pass are those scripts/sanitizers/leaks.supp
# names, in the system's libraries. The program in a desktop session of its own (label desktop)
# comes last, alone: slowed by the sanitizers beside the rest of the suite, it would miss the
# time those tests give it to show itself.
sanitized() {
  local status=0
  scripts/build.sh build-sanitize -DTAMBLEWICK_SANITIZE=ON -DTAMBLEWICK_BUILD_GUI=ON -DTAMBLEWICK_BUILD_BENCH=OFF
  local -x ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  local -x LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/leaks.supp"
  run_suite build-sanitize -LE desktop || status=$?
  run_suite build-sanitize -L desktop || status=$?
  return "$status"
}

# Only the tests of the code that runs threads and signal handlers: the run and its engine, the
# platform layer, the CLI, and the window's runs, whose workers are our threads. Qt itself is not
# instrumented: its own threads (the pool that paints large images) race, as ThreadSanitizer sees
# it, in the memory calls Qt makes, since it cannot see how Qt orders them; so the window's runs
# go with ignore_noninstrumented_modules, which leaves out what uninstrumented code does and
# nothing of ours. The window's other tests stay out: they start no thread of ours. Any report
# fails the test it comes from; there are no suppressions.
tsan_window_tests=(tst_unit1_run tst_unit1_during_run tst_unit1_thread_limits)
thread_sanitized() {
  local source tests=() status=0
  for source in tests/conversion/run/*_test.cpp tests/platform/*_test.cpp tests/cli/*_test.cpp; do
    tests+=("$(basename "$source" .cpp)")
  done
  scripts/build.sh build-tsan -DTAMBLEWICK_TSAN=ON -DTAMBLEWICK_BUILD_GUI=ON -DTAMBLEWICK_BUILD_BENCH=OFF \
    --target "${tests[@]}" "${tsan_window_tests[@]}"
  local window_tests
  window_tests="^($(IFS='|'; echo "${tsan_window_tests[*]}"))\$"
  local -x TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_suite build-tsan -LE gui -E '_NOT_BUILT$' || status=$?
  TSAN_OPTIONS=$TSAN_OPTIONS:ignore_noninstrumented_modules=1 run_suite build-tsan -L gui -R "$window_tests" || status=$?
  return "$status"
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
    build) step build scripts/build.sh "$build_folder" || build_failed=yes ;;
    tests) step tests run_tests || true ;;
    as-user) step as-user run_as_user || true ;;
    debug) step debug debug_build || true ;;
    asan) step asan sanitized || true ;;
    tsan) step tsan thread_sanitized || true ;;
    format) step format scripts/checks/format.sh "${whole_tree[@]}" || true ;;
    *) step "$name" "scripts/checks/$name.sh" "$build_folder" || true ;;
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
