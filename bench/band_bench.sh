#!/usr/bin/env bash
# One large picture on every processor: tamblewick-cli at -j 1 and -j 2 on a folder of one
# 8000x6000 bitmap, a folder of two copies of it (two independent files: the speed-up that bands
# are held against) and a folder of five, paired and interleaved (the order of the six runs turns by
# one place each round); then limit_loop's encoding alone and its two halves on two threads (two
# separate JPEG files, not joined), and band_join_bench's cost of joining.
#
# Usage: bench/band_bench.sh [BUILD]     (default build/; REPEATS=5 rounds, QUALITY=50)
# Needs BUILD/bin/tamblewick-cli, limit_loop and band_join_bench, and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repeats=${REPEATS:-5}
quality=${QUALITY:-50}
bin=$build/bin
work=$build/band-bench
mkdir -p "$work"/{one,two,five,out}

if [ ! -f "$work/one/large1.bmp" ]; then
  "$bin/band_join_bench" --write-bitmap "$work/one/large1.bmp" 8000 6000
fi
for n in 1 2; do [ -f "$work/two/large$n.bmp" ] || cp "$work/one/large1.bmp" "$work/two/large$n.bmp"; done
for n in 1 2 3 4 5; do [ -f "$work/five/large$n.bmp" ] || cp "$work/one/large1.bmp" "$work/five/large$n.bmp"; done

log=$work/runs.txt
: >"$log"
# One run: wall seconds, CPU seconds and peak kB into the log. limit_loop prints the seconds of its
# encoding alone, which leave out reading the file and making its buffers; those are its wall time.
measure() { # name command...
  local name=$1
  shift
  rm -rf "$work/out"/*
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/stdout.txt"
  read -r wall user system peak <"$work/time.txt"
  if [[ $name == limit-* ]]; then wall=$(cat "$work/stdout.txt"); fi
  echo "$round $name $wall $(echo "$user + $system" | bc) $peak" >>"$log"
}

runs=(one-j1 one-j2 two-j1 two-j2 five-j1 five-j2)
for ((round = 0; round < repeats; round++)); do
  for ((i = 0; i < ${#runs[@]}; i++)); do
    run=${runs[$(((i + round) % ${#runs[@]}))]}
    folder=${run%-j*}
    jobs=${run#*-j}
    measure "$run" "$bin/tamblewick-cli" -j "$jobs" -q "$quality" "$work/$folder" "$work/out"
    if [ "$run" = one-j1 ]; then cp "$work/out/large1.jpg" "$work/sequential.jpg"; fi
    if [ "$run" = one-j2 ]; then cp "$work/out/large1.jpg" "$work/banded.jpg"; fi
  done
  measure limit-encode "$bin/limit_loop" --encode-only "$work/one" "$work/out" "$quality"
  measure limit-halves "$bin/limit_loop" --halves "$work/one" "$work/out" "$quality"
done
cmp "$work/sequential.jpg" "$work/banded.jpg" && echo "-j 2 on one picture: byte for byte the file of -j 1"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { awk -v n="$1" -v c="$2" '$2 == n { print $c }' "$log"; }
# The speed-up from -j 1 to -j 2 of each round, for a folder.
speedups() { join <(column_of "$1-j1" 3 | nl) <(column_of "$1-j2" 3 | nl) | awk '{ print $2 / $3 }'; }

echo
echo "machine shared with other builds; medians of $repeats interleaved rounds, quality $quality"
printf '%-14s %10s %10s %10s\n' run wall-s cpu-s peak-MB
for run in "${runs[@]}" limit-encode limit-halves; do
  printf '%-14s %10s %10s %10s\n' "$run" "$(column_of "$run" 3 | median)" "$(column_of "$run" 4 | median)" \
    "$(column_of "$run" 5 | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }')"
done
echo
for folder in one two five; do
  printf 'speed-up -j1 -> -j2, %-5s %s\n' "$folder:" "$(speedups "$folder" | median)"
done
# Each round's ratio against the two independent files of the same round.
ratio() { paste <(speedups "$1") <(speedups two) | awk '{ print $1 / $2 }' | median; }
echo "one picture against two files: $(ratio one) (goal at least 0.93)"
echo "five files against two files:  $(ratio five) (goal at least 0.97)"
echo "(limit-encode and limit-halves: wall is the encoding alone; their CPU and peak include reading the file)"
echo "limit halves against its encoding alone: $(paste <(column_of limit-encode 3) <(column_of limit-halves 3) | awk '{ print $1 / $2 }' | median)"
echo
"$bin/band_join_bench"
