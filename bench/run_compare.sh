#!/usr/bin/env bash
# Times tamblewick-cli against other ways of turning the same photographic bitmaps into JPEG
# files at quality 50, side by side in one run: a shell loop of cjpeg, ImageMagick's mogrify,
# GraphicsMagick's mogrify, and the limit loop (bench/limit_loop.cpp). Prints the median seconds
# of REPEATS runs (default 3), megapixels per second, the time relative to tamblewick-cli -j1,
# and peak memory; then the goals. Installs what it needs; builds into build-bench/.
# Usage: bench/run_compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-3}
build=build-bench
corpus=$build/corpus
results=$build/results.txt

missing=()
command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v convert >/dev/null && command -v mogrify >/dev/null || missing+=(imagemagick)
command -v gm >/dev/null || missing+=(graphicsmagick)
[ -x /usr/bin/time ] || missing+=(time)
command -v bc >/dev/null || missing+=(bc)
[ -d /usr/share/backgrounds/mate ] || missing+=(mate-backgrounds)
scripts/setup.sh "${missing[@]}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLEWICK_BUILD_GUI=OFF \
  -DBUILD_TESTING=OFF -DTAMBLEWICK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tamblewick-cli limit_loop bmp_variants >/dev/null
bench/make_corpus.sh "$corpus" "$build/bin/bmp_variants"

cli=$(realpath "$build/bin/tamblewick-cli")
limit=$(realpath "$build/bin/limit_loop")
read -r -a folders <<<"${FOLDERS:-640x480 1920x1080 8000x6000 mixed}"
tools=(cli-j1 cli-j2 limit-loop cjpeg-loop im-mogrify gm-mogrify)

run_tool() { # tool source target
  local src=$1 out=$2
  case $tool in
    cli-j1) "$cli" -j 1 -q 50 "$src" "$out" ;;
    cli-j2) "$cli" -j 2 -q 50 "$src" "$out" ;;
    limit-loop) "$limit" "$src" "$out" 50 ;;
    cjpeg-loop)
      for f in "$src"/*.bmp; do
        n=${f##*/}
        cjpeg -dct float -quality 50 -baseline -outfile "$out/${n%.*}.jpg" "$f" 2>/dev/null || true
      done ;;
    # Bare names: gm puts a named file's whole path below its output directory.
    im-mogrify) cd "$src" && mogrify -path "$out" -format jpg -quality 50 ./*.bmp ;;
    gm-mogrify) cd "$src" && gm mogrify -output-directory "$out" -format jpg -quality 50 ./*.bmp ;;
  esac
}
export -f run_tool
export cli limit

megapixels() { # the pixels of every bitmap in a folder, from the headers
  local total=0 w h
  for f in "$1"/*.bmp; do
    read -r w h < <(od -An -t d4 -j18 -N8 "$f")
    total=$((total + w * (h < 0 ? -h : h)))
  done
  echo "scale=3; $total / 1000000" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$results"
for rep in $(seq "$repeats"); do
  for folder in "${folders[@]}"; do
    src=$(realpath "$corpus/$folder")
    for tool in "${tools[@]}"; do
      out=$build/out/$folder/$tool
      rm -rf "$out"
      mkdir -p "$out"
      start=$(date +%s%N)
      tool=$tool /usr/bin/time -f '%M %U %S' -o "$build/time.txt" bash -c 'run_tool "$@"' _ "$src" "$(realpath "$out")" \
        >/dev/null 2>"$build/stderr.txt" || true
      end=$(date +%s%N)
      written=$(find "$out" -name '*.jpg' | wc -l)
      read -r kb user system < <(tail -1 "$build/time.txt")
      echo "$folder $tool $(echo "scale=3; ($end - $start) / 1000000000" | bc) $kb $written $(echo "$user + $system" | bc)" >>"$results"
    done
  done
done

printf '\n%-10s %-11s %9s %8s %8s %9s %9s %7s\n' folder tool "median s" "MP/s" "x j1" "cpu s" "peak MB" files
for folder in "${folders[@]}"; do
  mp=$(megapixels "$corpus/$folder")
  count=$(find "$corpus/$folder" -name '*.bmp' | wc -l)
  j1=$(awk -v f="$folder" '$1 == f && $2 == "cli-j1" { print $3 }' "$results" | median)
  for tool in "${tools[@]}"; do
    t=$(awk -v f="$folder" -v t="$tool" '$1 == f && $2 == t { print $3 }' "$results" | median)
    kb=$(awk -v f="$folder" -v t="$tool" '$1 == f && $2 == t && $4 > m { m = $4 } END { print m }' "$results")
    files=$(awk -v f="$folder" -v t="$tool" '$1 == f && $2 == t { print $5 }' "$results" | tail -1)
    cpu=$(awk -v f="$folder" -v t="$tool" '$1 == f && $2 == t { print $6 }' "$results" | median)
    printf '%-10s %-11s %9.3f %8.1f %8.2f %9.2f %9.0f %3s/%-3s\n' "$folder" "$tool" "$t" \
      "$(echo "$mp / $t" | bc -l)" "$(echo "$t / $j1" | bc -l)" "$cpu" "$(echo "$kb / 1024" | bc -l)" "$files" "$count"
  done
  done

get() { awk -v f="$1" -v t="$2" '$1 == f && $2 == t { print $3 }' "$results" | median; }
cpu() { awk -v f="$1" -v t="$2" '$1 == f && $2 == t { print $6 }' "$results" | median; }
peak() { awk -v f="$1" -v t="$2" '$1 == f && $2 == t && $4 > m { m = $4 } END { print m / 1024 }' "$results"; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && echo "$1 / $2" | bc -l; true; }
check() { # description value comparison goal
  [ -n "$2" ] || { printf '  %-58s %7s\n' "$1" "n/a (folder not timed)"; return; }
  if (($(echo "$2 $3 $4" | bc -l))); then verdict=met; else verdict=MISSED; fi
  printf '  %-58s %7.2f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$verdict"
}

echo
echo "Goals (ratios of median times in this run):"
for folder in 640x480 1920x1080 8000x6000 mixed; do
  goal=1.10
  [ $folder = mixed ] && goal=1.25
  check "-j1 / limit loop, $folder" "$(ratio "$(get $folder cli-j1)" "$(get $folder limit-loop)")" '<=' $goal
  check "  the same in CPU seconds" "$(ratio "$(cpu $folder cli-j1)" "$(cpu $folder limit-loop)")" '<=' $goal
done
for folder in 640x480 1920x1080; do
  check "-j1 / -j2, $folder" "$(ratio "$(get $folder cli-j1)" "$(get $folder cli-j2)")" '>=' 1.7
done
for folder in 640x480 1920x1080; do
  check "GraphicsMagick / -j1, $folder" "$(ratio "$(get $folder gm-mogrify)" "$(get $folder cli-j1)")" '>=' 2.5
done
check "GraphicsMagick / -j1, 8000x6000" "$(ratio "$(get 8000x6000 gm-mogrify)" "$(get 8000x6000 cli-j1)")" '>=' 10
largest=$(find "$corpus/8000x6000" -name '*.bmp' -printf '%s %f\n' | sort -n | tail -1)
largest_jpeg=$(stat -c %s "$build/out/8000x6000/cli-j1/$(echo "${largest#* }" | sed 's/\.bmp$/.jpg/')" 2>/dev/null || echo 0)
for jobs in 1 2; do
  budget=$(echo "(${largest%% *} + $largest_jpeg) / 1048576 + 32 * $jobs" | bc -l)
  check "peak MB at -j$jobs, 8000x6000 (budget $(printf %.0f "$budget") MB)" \
    "$(grep -q '^8000x6000 ' "$results" && peak 8000x6000 cli-j$jobs)" '<=' "$(printf %.0f "$budget")"
done
echo
echo "Command: bench/run_compare.sh (REPEATS=$repeats); raw times in $results"
