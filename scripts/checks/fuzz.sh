#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer in a build folder of their own ($1-fuzz), runs every seed, every regression file and
# the kept corpus (fuzz/corpus) through them once, then fuzzes each target for a short, bounded
# time, starting from that corpus; prints the coverage and features each target reached.
# $1: the main build folder, whose BMP Suite setting is reused. Environment:
#   TAMBLEWICK_BMPSUITE_DIR   the BMP Suite (default: the main build's setting)
#   TAMBLEWICK_FUZZ_SECONDS   seconds of fuzzing per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/compiler-cache.sh
main_build=${1:-build}
fuzz_build="$main_build-fuzz"
seconds=${TAMBLEWICK_FUZZ_SECONDS:-30}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; scripts/setup.sh installs it (scripts/packages/fuzz.txt)" >&2
  exit 1
fi

suite=${TAMBLEWICK_BMPSUITE_DIR:-}
if [ -z "$suite" ] && [ -f "$main_build/CMakeCache.txt" ]; then
  suite=$(sed -n 's/^TAMBLEWICK_BMPSUITE_DIR:PATH=//p' "$main_build/CMakeCache.txt")
fi
suite=${suite:-../shared/testdata/bmpsuite}

cmake -S fuzz -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${compiler_cache_options[@]}" >/dev/null
cmake --build "$fuzz_build" --parallel "$(nproc)"

bin="$fuzz_build/bin"
seeds="$fuzz_build/seeds"
rm -rf "$seeds"
"$bin/tamblewick_fuzz_seeds" "$seeds/files" "$seeds/streams"

# Each target: its name, its kept corpus under fuzz/corpus (inputs of earlier long runs, minimised,
# so that a short run starts deep), what it reads (whole "files" or run-length "streams"), and
# libFuzzer options of its own. A new target is one more line.
targets=(
  "bmp_to_jpeg_fuzzer  bmp_to_jpeg  files"
  "band_reader_fuzzer  band_reader  files"
  "run_length_fuzzer   run_length   streams  -max_len=16384"
  "band_split_fuzzer   band_split   streams  -max_len=4096"
)
file_seeds=("$seeds/files")
stream_seeds=("$seeds/streams")
[ -d tests/conversion/regressions ] && file_seeds+=(tests/conversion/regressions)
for part in g q b; do
  if [ -d "$suite/$part" ]; then
    file_seeds+=("$suite/$part")
  else
    echo "fuzz: no BMP Suite folder $suite/$part; fuzzing without it"
  fi
done

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
limits=(-rss_limit_mb=2560 -malloc_limit_mb=1024 -timeout=10)

# Runs one target; on a finding, shows the input that caused it and fails. Otherwise prints the
# coverage (cov: edges) and features (ft:) it reached, from its last status line.
run_target() {
  local name=$1 label=$2 log="$fuzz_build/$1.log"
  shift 2
  mkdir -p "$fuzz_build/artifacts"
  if ! "$bin/$name" "${limits[@]}" -artifact_prefix="$fuzz_build/artifacts/$name-" "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $name found a fault; the input is in $fuzz_build/artifacts/" >&2
    return 1
  fi
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" | tail -n 1 \
    | sed -E "s/^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+(cov: [0-9]+ ft: [0-9]+).*/fuzz: $name $label: \1/" || true
}

# for_each_target COMMAND: runs COMMAND NAME CORPUS "OPTIONS" SOURCES... for every target.
for_each_target() {
  local line name corpus kind options
  for line in "${targets[@]}"; do
    read -r name corpus kind options <<<"$line"
    local -a sources=()
    [ -d "fuzz/corpus/$corpus" ] && sources+=("fuzz/corpus/$corpus")
    if [ "$kind" = streams ]; then sources+=("${stream_seeds[@]}"); else sources+=("${file_seeds[@]}"); fi
    "$1" "$name" "$corpus" "$options" "${sources[@]}"
  done
}
# Whole inputs: a target's options (such as -max_len) would cut them.
replay() {
  local name=$1
  shift 3
  run_target "$name" "every kept and seed input once" -runs=0 "$@"
}
fuzz_for_a_while() {
  local name=$1 corpus=$2 options
  read -ra options <<<"$3"
  shift 3
  mkdir -p "$fuzz_build/corpus/$corpus"
  run_target "$name" "after ${seconds}s" "${options[@]}" -max_total_time="$seconds" "$fuzz_build/corpus/$corpus" "$@"
}

echo "fuzz: every seed, regression file and kept input once"
for_each_target replay
echo "fuzz: ${seconds}s per target"
for_each_target fuzz_for_a_while
echo "fuzz: no findings"
