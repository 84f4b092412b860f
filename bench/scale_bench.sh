#!/usr/bin/env bash
# How a run scales with the number of files: tamblewick-cli converts folders of 1,000, 10,000 and
# 100,000 small bitmaps, one file at a time (as the start button does) and with every processor,
# and each run's wall time and peak memory are printed. Memory should stay flat and time grow in
# step with the number of files. Then the window's run (window_run_bench, offscreen unless
# QT_QPA_PLATFORM says otherwise) and the CLI convert each folder in turn at the same number of
# jobs, a warm-up and one pair each, and the time per file of both is printed: goal, at most 1.25
# times as much per file at 100,000 files as at 10,000, for both. Last, one 100-byte file that
# declares 65500 x 65500 pixels is converted: bounded memory, and the time it takes to encode
# 4.3 gigapixels (skip it with SCALE_BENCH_HUGE=0).
# Usage: bench/scale_bench.sh [build folder] [file counts...]   (default: build 1000 10000 100000)
# Needs /usr/bin/time (Debian package "time"); 100,000 files take about 1 GB of disk. Without
# the window_run_bench program (a build without the window) the window's part is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(1000 10000 100000)
cli="$build/bin/tamblewick-cli"
window_bench="$build/bin/window_run_bench"
[ -x "$cli" ] || { echo "no $cli: build the tamblewick-cli target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tamblewick-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Little-endian fields as printf escapes.
u16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
u32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# A 24-bit bitmap header (file and information header) for width x height, with `pixels` bytes.
bmp_header() {
  local width=$1 height=$2 pixels=$3
  printf "BM$(u32 $((54 + pixels)))$(u32 0)$(u32 54)$(u32 40)$(u32 "$width")$(u32 "$height")"
  printf "$(u16 1)$(u16 24)$(u32 0)$(u32 0)$(u32 2835)$(u32 2835)$(u32 0)$(u32 0)"
}

# A 64 x 48 picture of random pixels: about 9 kilobytes, a few kilobytes of JPEG.
sample="$work/sample.bmp"
{ bmp_header 64 48 9216; head -c 9216 /dev/urandom; } > "$sample"

# `count` copies of the sample in a new folder, written a few hundred at a time by one tee.
make_folder() {
  local folder=$1 count=$2 names=() i
  mkdir -p "$folder"
  for ((i = 0; i < count; i++)); do
    names+=("$folder/picture$i.bmp")
    if ((${#names[@]} == 500)); then tee "${names[@]}" < "$sample" > /dev/null; names=(); fi
  done
  ((${#names[@]} == 0)) || tee "${names[@]}" < "$sample" > /dev/null
}

# Prints seconds and peak resident kilobytes of one conversion.
measure() {
  local measured="$work/time.txt"
  /usr/bin/time -o "$measured" -f "%e %M" "$cli" "$@" > /dev/null
  cat "$measured"
}

printf '%8s %5s %9s %12s %12s\n' files jobs seconds "peak KiB" "ms per file"
windows=()
for count in "${counts[@]}"; do
  make_folder "$work/in$count" "$count"
  for jobs in 1 "$(nproc)"; do
    rm -rf "$work/out" && mkdir "$work/out"
    read -r seconds peak < <(measure -j "$jobs" "$work/in$count" "$work/out")
    converted=$(find "$work/out" -name '*.jpg' | wc -l)
    [ "$converted" -eq "$count" ] || { echo "only $converted of $count files converted" >&2; exit 1; }
    awk -v n="$count" -v j="$jobs" -v s="$seconds" -v m="$peak" 'BEGIN { printf "%8d %5d %9.2f %12d %12.3f\n", n, j, s, m, s * 1000 / n }'
    rm -rf "$work/out"
    if [ -x "$window_bench" ]; then
      # The window's and the CLI's seconds, paired, from the program's table.
      read -r window_s cli_s < <("$window_bench" --against-cli "$cli" --jobs "$jobs" --repeats 1 "$work/in$count" 2>/dev/null \
        | awk 'NR == 2 { print $4, $5 }' || true)
      windows+=("$count $jobs ${window_s:-?} ${cli_s:-?}")
    fi
  done
  rm -rf "$work/in$count"
done

if ((${#windows[@]})); then
  printf '\nthe window and the CLI, paired\n%8s %5s %14s %14s\n' files jobs "window ms/file" "CLI ms/file"
  for line in "${windows[@]}"; do
    awk '{ printf "%8d %5d %14.4f %14.4f\n", $1, $2, $3 * 1000 / $1, $4 * 1000 / $1 }' <<< "$line"
  done
fi

if [ "${SCALE_BENCH_HUGE:-1}" != 0 ]; then
  mkdir -p "$work/huge" "$work/huge-out"
  { bmp_header 65500 65500 0; head -c 46 /dev/zero; } > "$work/huge/declared.bmp"
  read -r seconds peak < <(measure -j 1 "$work/huge" "$work/huge-out")
  printf 'one %d-byte file declaring 65500 x 65500: %.2f s, peak %d KiB, JPEG %d bytes\n' \
    "$(stat -c %s "$work/huge/declared.bmp")" "$seconds" "$peak" "$(stat -c %s "$work/huge-out/declared.jpg")"
fi
