#!/usr/bin/env bash
# What waiting for the disk costs: tamblewick-cli as built against the same sources built with
# TAMBLEWICK_BENCH_WITHOUT_SYNCS (no fdatasync, no folder sync), on 200 pictures of 640x480, into an
# empty target and over the outputs of an earlier run, at -j 1, -j 2 and every processor. Paired
# and interleaved: each round runs both builds on each case one right after the other, which goes
# first alternating from round to round, after `sync` so that neither pays for the other's
# write-back. Prints the median seconds of each and the median and range of the per-round ratio
# (with syncs / without). The targets are under build-bench-sync/, on the disk this tree is on:
# run it on a real disk, not on tmpfs, where a sync costs nothing.
# Usage: bench/sync_bench.sh   (ROUNDS=11, JOBS="1 2 15", QUALITY=80 to change)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-11}
quality=${QUALITY:-80}
read -r -a jobs <<<"${JOBS:-1 2 $(nproc)}"
work=build-bench-sync
corpus=build-bench/corpus

[ -d /usr/share/backgrounds/mate ] || scripts/setup.sh mate-backgrounds
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLEWICK_BUILD_GUI=OFF -DBUILD_TESTING=OFF)
cmake -S . -B "$work/with" "${common[@]}" -DTAMBLEWICK_BUILD_BENCH=ON -DTAMBLEWICK_BENCH_WITHOUT_SYNCS=OFF >/dev/null
cmake -S . -B "$work/without" "${common[@]}" -DTAMBLEWICK_BUILD_BENCH=OFF -DTAMBLEWICK_BENCH_WITHOUT_SYNCS=ON >/dev/null
cmake --build "$work/with" --target tamblewick-cli bmp_variants >/dev/null
cmake --build "$work/without" --target tamblewick-cli >/dev/null
# Only its 640x480 folder is needed here.
bench/make_corpus.sh "$corpus" "$work/with/bin/bmp_variants" >/dev/null 2>&1 || [ -f "$corpus/.done-640x480" ]
source=$corpus/640x480
echo "$(nproc) processors; target file system: $(stat -f -c %T "$work")"

seconds() { # build jobs target
  local start end
  start=$(date +%s.%N)
  "$work/$1/bin/tamblewick-cli" -j "$2" -q "$quality" "$source" "$3" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# One timed run of `build` on `case` (empty, over) at `jobs`, its seconds appended to the results.
measure() { # round build case jobs
  local target=$work/target-$3-$4
  if [ "$3" = empty ]; then
    rm -rf "$target"
    mkdir -p "$target"
  elif [ ! -d "$target" ]; then
    mkdir -p "$target"
    "$work/with/bin/tamblewick-cli" -j "$4" -q "$quality" "$source" "$target" >/dev/null
  fi
  sync
  echo "$1 $2 $3 $4 $(seconds "$2" "$4" "$target")" >>"$results"
}

results=$work/results.txt
: >"$results"
for ((round = 1; round <= rounds; ++round)); do
  for j in "${jobs[@]}"; do
    for case in empty over; do
      if ((round % 2)); then order=(with without); else order=(without with); fi
      for build in "${order[@]}"; do measure "$round" "$build" "$case" "$j"; done
    done
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
printf '%-6s %-5s %10s %10s %8s %15s\n' case jobs "with s" "without s" ratio "ratio range"
for j in "${jobs[@]}"; do
  for case in empty over; do
    with=$(awk -v c="$case" -v j="$j" '$2 == "with" && $3 == c && $4 == j { print $5 }' "$results" | median)
    without=$(awk -v c="$case" -v j="$j" '$2 == "without" && $3 == c && $4 == j { print $5 }' "$results" | median)
    ratios=$(awk -v c="$case" -v j="$j" '$3 == c && $4 == j { t[$1 " " $2] = $5; r[$1] = 1 }
      END { for (k in r) if (t[k " without"] > 0) print t[k " with"] / t[k " without"] }' "$results" | sort -n)
    printf '%-6s %-5s %10.3f %10.3f %8.3f %7.3f..%-7.3f\n' "$case" "$j" "$with" "$without" \
      "$(median <<<"$ratios")" "$(head -1 <<<"$ratios")" "$(tail -1 <<<"$ratios")"
  done
done
echo "(ratio: median over $rounds rounds of the per-round ratio, with syncs / without; goal at most 1.10)"
