#!/usr/bin/env bash
# Builds the benchmark's folders of photographic bitmaps from the photographs that Debian's
# mate-backgrounds package ships:
#   640x480/    200 24-bit files (tiles of each photograph and of its mirror image)
#   1920x1080/   40 24-bit files
#   8000x6000/    4 24-bit files (photographs scaled up)
#   mixed/       40 files at 1920x1080: 8-bit, 8-bit run-length, 16-bit, 32-bit, 24-bit top row first
#   mixed24/     the mixed folder's twins: the pixels each of its 40 files holds, as read back, in a
#                24-bit file stored bottom row first under the same name, so that a twin encodes to
#                the same JPEG as its file (the yardstick for the mixed folder)
# Usage: bench/make_corpus.sh CORPUS_FOLDER BMP_VARIANTS_PROGRAM
# Each folder is made once; a folder left unfinished is made again on the next call.
set -euo pipefail
corpus=${1:?the corpus folder}
variants=${2:?the bmp_variants program}
mapfile -t photos < <(find /usr/share/backgrounds/mate -name '*.jpg' | sort)
((${#photos[@]})) || { echo "no photographs under /usr/share/backgrounds/mate" >&2; exit 1; }

mkdir -p "$corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# True when the folder still has to be made; empties it then.
to_make() {
  [ -f "$corpus/.done-$1" ] && return 1
  echo "$1..."
  rm -rf "${corpus:?}/$1"
  mkdir -p "$corpus/$1"
}
done_with() { touch "$corpus/.done-$1"; }

# Only the first n files (by name) of a folder stay.
keep_first() {
  local folder=$1 count=$2
  find "$folder" -name '*.bmp' | sort | tail -n +"$((count + 1))" | xargs -r rm -f
}

if to_make 640x480; then
  n=0
  for photo in "${photos[@]}"; do
    for mirror in "" "-flop"; do
      n=$((n + 1))
      convert "$photo" $mirror -resize '1920x1440^' -gravity center -extent 1920x1440 +gravity \
        -crop 640x480 +repage -alpha off -type TrueColor "BMP3:$corpus/640x480/photo$(printf %03d $n)-%d.bmp"
    done
  done
  keep_first "$corpus/640x480" 200
  done_with 640x480
fi

if to_make 1920x1080; then
  n=0
  for photo in "${photos[@]}"; do
    for view in "-resize 1920x1080^ -gravity center" "-flop -resize 1920x1080^ -gravity center" \
                "-resize 2400x1350^ -gravity northwest"; do
      n=$((n + 1))
      # shellcheck disable=SC2086 # the view is a list of options
      convert "$photo" $view -extent 1920x1080 -alpha off -type TrueColor "BMP3:$corpus/1920x1080/photo$(printf %03d $n).bmp"
    done
  done
  keep_first "$corpus/1920x1080" 40
  done_with 1920x1080
fi

# GraphicsMagick here: Debian's ImageMagick policy caps its pixel cache at 256 MiB, which sends
# a 48-megapixel picture to disk and makes the scaling take many minutes.
if to_make 8000x6000; then
  n=0
  for photo in $(ls -S "${photos[@]}" | head -4); do
    n=$((n + 1))
    gm convert "$photo" -resize '8000x6000^' -gravity center -extent 8000x6000 +matte -type TrueColor \
      "BMP3:$corpus/8000x6000/large$n.bmp"
  done
  done_with 8000x6000
fi

# Both made together, from one PPM a photograph, each twin from the file it stands beside. (An
# older corpus's twins were the photographs before the palette and 16-bit files lost colours.)
if [ ! -f "$corpus/.done-mixed" ] || [ ! -f "$corpus/.done-mixed24-read-back" ]; then
  rm -f "$corpus/.done-mixed" "$corpus/.done-mixed24" "$corpus/.done-mixed24-read-back"
  to_make mixed
  to_make mixed24
  n=0
  for photo in "${photos[@]:0:8}"; do
    n=$((n + 1))
    convert "$photo" -resize '1920x1080^' -gravity center -extent 1920x1080 -alpha off -depth 8 "ppm:$scratch/photo.ppm"
    for kind in pal8 rle8 rgb555 bgrx32 topdown24; do
      name=photo$(printf %02d $n)-$kind.bmp
      "$variants" "$kind" "$scratch/photo.ppm" "$corpus/mixed/$name" "$corpus/mixed24/$name"
    done
  done
  done_with mixed
  done_with mixed24-read-back
fi
