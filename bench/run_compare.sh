#!/usr/bin/env bash
# Times tamblewick-cli against its lower bound (bench/limit_loop.cpp) and against other ways of
# turning the same photographic bitmaps into JPEG files at quality 50, side by side in one run:
# REPEATS rounds (default 7), each running every tool once on every folder, the tools' order
# turned by one place each round, so that a slow spell of the machine falls on all of them.
# Prints, for every folder and tool, the median seconds, the median of the per-round ratios to
# the limit (paired: the two times of one round), the median CPU seconds, the peak memory, the
# files converted and the bytes written; then the goals. A tool that converts fewer files than it
# should, or that should write the CLI's bytes and does not, stops the run with an error. Builds
# into build-bench/.
# Usage: bench/run_compare.sh   (REPEATS=9, FOLDERS="8000x6000 mixed", SLOW_REPEATS=3 to change;
#        REPORT_ONLY=1 prints the tables again from the last run's raw times)
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-7}
# ImageMagick and GraphicsMagick take minutes on the largest folder; they are references, not
# goals, so they may run fewer rounds (the first SLOW_REPEATS).
slow_repeats=${SLOW_REPEATS:-$repeats}
build=build-bench
corpus=$build/corpus
results=$build/results.txt

missing=()
command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
[ -x /usr/bin/convert ] && command -v mogrify >/dev/null || missing+=(imagemagick)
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
tools=(cli-j1 limit-j1 cli-j2 limit-j2 cjpeg-loop im-mogrify gm-mogrify)
slow_tools=" im-mogrify gm-mogrify "

# The limit's input: the folder itself, or for the mixed folder its 24-bit twins.
limit_source() { if [ "${1##*/}" = mixed ]; then echo "${1%/*}/mixed24"; else echo "$1"; fi; }

run_tool() { # source target; $tool says which
  local src=$1 out=$2 n
  case $tool in
    cli-j1) "$cli" -j 1 -q 50 "$src" "$out" ;;
    cli-j2) "$cli" -j 2 -q 50 "$src" "$out" ;;
    limit-j1) "$limit" "$(limit_source "$src")" "$out" 50 ;;
    # Two copies at once, each taking every other file: the limit at two jobs.
    limit-j2)
      "$limit" "$(limit_source "$src")" "$out" 50 0 2 & first=$!
      "$limit" "$(limit_source "$src")" "$out" 50 1 2 || return 1
      wait "$first" ;;
    cjpeg-loop)
      for f in "$src"/*.bmp; do
        n=${f##*/}
        cjpeg -dct float -quality 50 -baseline -outfile "$out/${n%.*}.jpg" "$f" || return 1
      done ;;
    # Bare names: gm puts a named file's whole path below its output directory.
    im-mogrify) cd "$src" && mogrify -path "$out" -format jpg -quality 50 ./*.bmp ;;
    gm-mogrify) cd "$src" && gm mogrify -output-directory "$out" -format jpg -quality 50 ./*.bmp ;;
  esac
}
export -f run_tool limit_source
export cli limit

# Whether a tool is run on a folder: cjpeg reads no run-length or 16-bit files.
applies() { [ "$1" != cjpeg-loop ] || [ "$2" != mixed ]; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

: "${REPORT_ONLY:=}"
[ -n "$REPORT_ONLY" ] || : >"$results"
for rep in $(seq "$repeats"); do
  [ -z "$REPORT_ONLY" ] || break
  # This round's order of the tools: turned by one place each round.
  order=("${tools[@]:$(((rep - 1) % ${#tools[@]}))}" "${tools[@]:0:$(((rep - 1) % ${#tools[@]}))}")
  for folder in "${folders[@]}"; do
    src=$(realpath "$corpus/$folder")
    expected=$(find "$src" -maxdepth 1 -name '*.bmp' | wc -l)
    for tool in "${order[@]}"; do
      applies "$tool" "$folder" || continue
      [[ $slow_tools == *" $tool "* ]] && ((rep > slow_repeats)) && continue
      out=$build/out/$folder/$tool
      rm -rf "$out"
      mkdir -p "$out"
      start=$(date +%s%N)
      if ! tool=$tool /usr/bin/time -f '%M %U %S' -o "$build/time.txt" bash -c 'run_tool "$@"' _ "$src" "$(realpath "$out")" \
        >/dev/null 2>"$build/stderr.txt"; then
        echo "ERROR: $tool failed on $folder:" >&2
        cat "$build/stderr.txt" >&2
        exit 1
      fi
      end=$(date +%s%N)
      written=$(find "$out" -name '*.jpg' | wc -l)
      if [ "$written" -ne "$expected" ]; then
        echo "ERROR: $tool converted $written of the $expected files of $folder" >&2
        exit 1
      fi
      bytes=$(find "$out" -name '*.jpg' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
      read -r kb user system < <(tail -1 "$build/time.txt")
      echo "$rep $folder $tool $(echo "scale=3; ($end - $start) / 1000000000" | bc) $kb $written $(echo "$user + $system" | bc) $bytes" >>"$results"
    done
    # The tools that write the standard tables must give the CLI's files byte for byte (the
    # limit's twins of the mixed folder hold the pixels the CLI reads from its files); cjpeg's
    # differ only in the JFIF header's pixel density, which it takes from the bitmap, so its
    # first 18 bytes are left out of the comparison.
    for tool in cli-j2 limit-j1 limit-j2 cjpeg-loop; do
      applies "$tool" "$folder" || continue
      skip=0
      [ "$tool" = cjpeg-loop ] && skip=18
      for jpeg in "$build/out/$folder/cli-j1"/*.jpg; do
        if ! cmp -i "$skip" "$jpeg" "$build/out/$folder/$tool/${jpeg##*/}" >"$build/stderr.txt" 2>&1; then
          echo "ERROR: $tool did not write tamblewick-cli's bytes on $folder:" >&2
          cat "$build/stderr.txt" >&2
          exit 1
        fi
      done
    done
    # The encoder alone on the limit's pixels, already in memory: what reading and writing cost.
    encode=$("$limit" --encode-only "$(limit_source "$src")" /nonexistent 50)
    echo "$rep $folder encoder-alone $encode 0 $expected 0 0" >>"$results"
  done
done

# Fields: 1 round, 2 folder, 3 tool, 4 seconds, 5 peak KB, 6 files, 7 CPU seconds, 8 bytes.
field() { awk -v f="$1" -v t="$2" -v c="$3" '$2 == f && $3 == t { print $c }' "$results"; }
get() { field "$1" "$2" 4 | median; }
cpu() { field "$1" "$2" 7 | median; }
peak() { field "$1" "$2" 5 | sort -n | tail -1 | awk '{ print $1 / 1024 }'; }
# The median over rounds of tool's time / other's time in the same round.
paired() { # folder tool other [field: 4 seconds, 7 CPU seconds]
  awk -v f="$1" -v a="$2" -v b="$3" -v c="${4:-4}" '$2 == f && $3 == a { x[$1] = $c } $2 == f && $3 == b { y[$1] = $c }
    END { for (r in x) if (r in y && y[r] > 0) print x[r] / y[r] }' "$results" | median
}

printf '\n%-10s %-13s %9s %9s %9s %9s %9s %8s %12s\n' folder tool "median s" "x limit" "cpu s" "cpu x lim" "peak MB" files "JPEG bytes"
for folder in "${folders[@]}"; do
  count=$(find "$corpus/$folder" -maxdepth 1 -name '*.bmp' | wc -l)
  for tool in encoder-alone "${tools[@]}"; do
    applies "$tool" "$folder" || { printf '%-10s %-13s %9s\n' "$folder" "$tool" "n/a (cjpeg reads no run-length or 16-bit files)"; continue; }
    t=$(get "$folder" "$tool")
    [ -n "$t" ] || { printf '%-10s %-13s %9s\n' "$folder" "$tool" "not run (SLOW_REPEATS=0)"; continue; }
    base=limit-j1
    [ "$tool" = cli-j2 ] && base=limit-j2
    r=$(paired "$folder" "$tool" "$base")
    if [ "$tool" = encoder-alone ]; then
      printf '%-10s %-13s %9.3f %9.3f %9s %9s %9s %3s/%-4s %12s\n' "$folder" "$tool" "$t" "$r" - - - "$count" "$count" -
    else
      printf '%-10s %-13s %9.3f %9.3f %9.2f %9.3f %9.1f %3s/%-4s %12s\n' "$folder" "$tool" "$t" "$r" "$(cpu "$folder" "$tool")" \
        "$(paired "$folder" "$tool" "$base" 7)" "$(peak "$folder" "$tool")" "$(field "$folder" "$tool" 6 | tail -1)" "$count" \
        "$(field "$folder" "$tool" 8 | tail -1)"
    fi
  done
done
echo "(x limit, cpu x lim: medians of per-round ratios of wall-clock and of CPU seconds; cli-j2 against limit-j2, every other tool (limit-j2 too) against limit-j1; for the mixed"
echo " folder the limit reads the 24-bit twins of its pictures. limit-j2 is two processes: its peak"
echo " memory is the larger of the two. ImageMagick and GraphicsMagick write optimised Huffman"
echo " tables, which make smaller files at more work; tamblewick-cli, cjpeg and the limit write the"
echo " standard ones.)"

check() { # description value comparison goal
  [ -n "$2" ] || { printf '  %-58s %7s\n' "$1" "n/a (folder not timed)"; return; }
  if (($(echo "$2 $3 $4" | bc -l))); then verdict=met; else verdict=MISSED; fi
  printf '  %-58s %7.3f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
timed() { grep -q " $1 " "$results"; }

echo
echo "Goals (medians of per-round ratios):"
for folder in 640x480 1920x1080 8000x6000 mixed; do
  timed "$folder" || continue
  case $folder in 640x480) goal=1.06 ;; mixed) goal=1.15 ;; *) goal=1.03 ;; esac
  check "-j1 / limit, $folder" "$(paired $folder cli-j1 limit-j1)" '<=' $goal
  check "  the same in CPU seconds" "$(paired $folder cli-j1 limit-j1 7)" '<=' $goal
  check "-j2 / limit at two jobs, $folder" "$(paired $folder cli-j2 limit-j2)" '<=' 1.05
  check "  the same in CPU seconds" "$(paired $folder cli-j2 limit-j2 7)" '<=' 1.05
done
timed 8000x6000 && check "peak MB at -j2, 8000x6000" "$(peak 8000x6000 cli-j2)" '<=' 48

# A 1x1 picture followed by 200 MB of other bytes: only the bytes the header declares are read.
tail_folder=$build/tail
if [ ! -f "$tail_folder/.done" ]; then
  rm -rf "$tail_folder"
  mkdir -p "$tail_folder/in"
  printf 'BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x20\x30\x00' \
    >"$tail_folder/in/tiny.bmp"
  head -c $((200 << 20)) /dev/zero >>"$tail_folder/in/tiny.bmp"
  touch "$tail_folder/.done"
fi
rm -rf "$tail_folder/out"
mkdir -p "$tail_folder/out"
/usr/bin/time -f '%M' -o "$build/time.txt" "$cli" -j 1 -q 50 "$(realpath "$tail_folder/in")" "$(realpath "$tail_folder/out")" >/dev/null
check "peak MB, a 1x1 picture followed by 200 MB" "$(awk '{ print $1 / 1024 }' "$build/time.txt")" '<' 16

echo
echo "Command: REPEATS=$repeats SLOW_REPEATS=$slow_repeats FOLDERS=\"${folders[*]}\" bench/run_compare.sh; raw times in $results"
