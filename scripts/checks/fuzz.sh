#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer in a build folder of their own ($1-fuzz), runs every seed, every regression file and
# the kept corpus (fuzz/corpus) through them once, then fuzzes each target for a short, bounded
# time, starting from that corpus.
# $1: the main build folder, whose BMP Suite setting is reused. Environment:
#   TAMBLEWICK_BMPSUITE_DIR   the BMP Suite (default: the main build's setting)
#   TAMBLEWICK_FUZZ_SECONDS   seconds of fuzzing per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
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
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$fuzz_build" --parallel "$(nproc)"

bin="$fuzz_build/bin"
seeds="$fuzz_build/seeds"
rm -rf "$seeds"
"$bin/tamblewick_fuzz_seeds" "$seeds/files" "$seeds/streams"

# The kept corpus: inputs of earlier long runs, minimised, so that a short run starts deep.
file_seeds=("$seeds/files" fuzz/corpus/bmp_to_jpeg)
stream_seeds=("$seeds/streams" fuzz/corpus/run_length)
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

# Runs one target; on a finding, shows the input that caused it and fails.
run_target() {
  local name=$1 log="$fuzz_build/$1.log"
  shift
  mkdir -p "$fuzz_build/artifacts"
  if ! "$bin/$name" "${limits[@]}" -artifact_prefix="$fuzz_build/artifacts/$name-" "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $name found a fault; the input is in $fuzz_build/artifacts/" >&2
    return 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed "s/^/fuzz: $name /" || true
}

echo "fuzz: every seed and regression file once"
run_target bmp_to_jpeg_fuzzer -runs=0 "${file_seeds[@]}"
run_target run_length_fuzzer -runs=0 "${stream_seeds[@]}"
run_target band_split_fuzzer -runs=0 "${stream_seeds[@]}"

echo "fuzz: ${seconds}s per target"
mkdir -p "$fuzz_build/corpus/bmp_to_jpeg" "$fuzz_build/corpus/run_length"
run_target bmp_to_jpeg_fuzzer -max_total_time="$seconds" "$fuzz_build/corpus/bmp_to_jpeg" "${file_seeds[@]}"
run_target run_length_fuzzer -max_total_time="$seconds" -max_len=16384 "$fuzz_build/corpus/run_length" "${stream_seeds[@]}"
run_target band_split_fuzzer -max_total_time="$seconds" -max_len=4096 "${stream_seeds[@]}"
echo "fuzz: no findings"
