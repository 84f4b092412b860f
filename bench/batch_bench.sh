#!/usr/bin/env bash
# The batch options' costs, on a tree of 640 x 480 bitmaps in folders of 100:
# 1. -u at -j 2: the full run, then a re-run after 10 bitmaps became newer. The re-run reads no
#    skipped bitmap, so it should take at most 2% of the full run.
# 2. -r over the tree against the same folders converted one by one (one run per folder), paired
#    and interleaved (A, B, A, B...), as time per file; -r should be within 3%.
# Prints each measurement and the medians. The bitmaps are hard links of one sample (the skipped
# ones' times are one inode's), except the 10 made newer, which are copies.
# Usage: bench/batch_bench.sh [build folder] [files] [pairs]   (default: build 10000 5; 0 pairs: only the -u measurement)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
pairs=${3:-5}
cli="$build/bin/tamblewick-cli"
[ -x "$cli" ] || { echo "no $cli: build the tamblewick-cli target first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tamblewick-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT

u32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# A 640 x 480 24-bit bitmap of random pixels.
sample="$work/sample.bmp"
{
  printf "BM$(u32 $((54 + 921600)))$(u32 0)$(u32 54)$(u32 40)$(u32 640)$(u32 480)"
  printf '\x01\x00\x18\x00'"$(u32 0)$(u32 921600)$(u32 2835)$(u32 2835)$(u32 0)$(u32 0)"
  head -c 921600 /dev/urandom
} >"$work/sample.bmp"
touch -d '2020-01-01' "$sample"

tree="$work/tree"
for ((i = 0; i < files; i++)); do
  folder="$tree/f$((i / 100))"
  [ -d "$folder" ] || mkdir -p "$folder"
  ln "$sample" "$folder/p$i.bmp"
done
folders=("$tree"/f*)
echo "tree: $files files of 640x480 in ${#folders[@]} folders; machine shared with other work"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# 1. -u after 10 bitmaps became newer.
out="$work/out-update"
mkdir -p "$out"
full=$(seconds "$cli" -r -j 2 "$tree" "$out")
for i in $(seq 0 $((files / 10)) $((files - 1)) | head -10); do
  name="$tree/f$((i / 100))/p$i.bmp"
  cp "$name" "$name.new" && mv "$name.new" "$name" # a copy of its own, with a new time
done
update=$(seconds "$cli" -ru -j 2 "$tree" "$out")
printf 'full run %.3f s, -u re-run %.3f s: %.2f%% of the full run\n' "$full" "$update" "$(echo "100 * $update / $full" | bc -l)"

# 2. -r against one run per folder, paired and interleaved.
ratios=()
for ((pair = 1; pair <= pairs; pair++)); do
  rm -rf "$work/out-r" "$work/out-each"
  mkdir -p "$work/out-r" "$work/out-each"
  tree_time=$(seconds "$cli" -r "$tree" "$work/out-r")
  each() { for folder in "${folders[@]}"; do mkdir -p "$work/out-each/${folder##*/}"; "$cli" "$folder" "$work/out-each/${folder##*/}"; done; }
  each_time=$(seconds each)
  ratio=$(echo "$tree_time / $each_time" | bc -l)
  ratios+=("$ratio")
  printf 'pair %d: -r %.3f s (%.3f ms a file), one by one %.3f s (%.3f ms a file), ratio %.4f\n' "$pair" \
    "$tree_time" "$(echo "1000 * $tree_time / $files" | bc -l)" "$each_time" "$(echo "1000 * $each_time / $files" | bc -l)" "$ratio"
done
((pairs == 0)) || printf 'median ratio of -r to one by one, per file: %.4f\n' "$(median "${ratios[@]}")"
