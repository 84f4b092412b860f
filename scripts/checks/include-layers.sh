#!/usr/bin/env bash
# Fails when an include in src/ points up or sideways. The libraries are layers: errors/ under
# platform/ under conversion/ under the front ends, where the command line (cli/) and the
# window's helpers (widgets/) stand side by side under the folder dialog (abcdialog/), the two
# windows (src/Unit1.*, src/Unit2.*) over it and the start-up (app/) on top; inside conversion/,
# its folders are layers of their own (src/conversion/README.md gives the order). Each folder may
# include only itself and the folders of lower layers, and errors/, platform/, conversion/ and
# cli/ no Qt. A new folder must be given its layer here. Takes no arguments (a build folder given
# is ignored).
set -euo pipefail
cd "$(dirname "$0")/../.."

declare -A layer=(
  [errors]=0
  [platform]=1
  [conversion]=2
  [cli]=3 [widgets]=3
  [abcdialog]=4
  [windows]=5
  [app]=6
)
declare -A conversion_layer=(
  [pixels]=0
  [bmp]=1 [jpeg]=1
  [transcoding]=2
  [run]=3
)
without_qt=" errors platform conversion cli "

status=0
complain() {
  echo "$1" >&2
  status=1
}

# The part of src/ a file or a quoted include belongs to: its first folder, or "windows" for the
# windows' own files at the top; a header the build generates (ui_*.h) belongs to its includer.
part_of() {
  case $1 in
    */*) echo "${1%%/*}" ;;
    ui_*.h) echo "$2" ;;
    *) echo windows ;;
  esac
}

# conversion/NAME/... gives NAME.
sublayer_of() {
  local rest=${1#conversion/}
  echo "${rest%%/*}"
}

for folder in src/*/; do
  name=$(basename "$folder")
  [[ -n ${layer[$name]+set} ]] || complain "include-layers: src/$name/ has no layer in $0"
done
for folder in src/conversion/*/; do
  name=$(basename "$folder")
  [[ -n ${conversion_layer[$name]+set} ]] || complain "include-layers: src/conversion/$name/ has no layer in $0"
done

while IFS= read -r -d '' file; do
  relative=${file#src/}
  from=$(part_of "$relative" "")
  [[ -n ${layer[$from]+set} ]] || continue
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*) ]]; then
      [[ $without_qt == *" $from "* ]] \
        && complain "$file:$line: $from/ includes Qt's <${BASH_REMATCH[1]}>; it uses no Qt"
      continue
    fi
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    target=${BASH_REMATCH[1]}
    to=$(part_of "$target" "$from")
    if [[ -z ${layer[$to]+set} ]]; then
      complain "$file:$line: includes $target, which is in no layer"
    elif [[ $to != "$from" && ${layer[$to]} -ge ${layer[$from]} ]]; then
      complain "$file:$line: $from (layer ${layer[$from]}) includes $target ($to, layer ${layer[$to]})"
    elif [[ $from == conversion && $to == conversion ]]; then
      mine=$(sublayer_of "$relative")
      theirs=$(sublayer_of "$target")
      if [[ -z ${conversion_layer[$theirs]+set} ]]; then
        complain "$file:$line: includes conversion/$theirs/, which has no layer"
      elif [[ -n ${conversion_layer[$mine]+set} && $theirs != "$mine" \
              && ${conversion_layer[$theirs]} -ge ${conversion_layer[$mine]} ]]; then
        complain "$file:$line: conversion/$mine/ (layer ${conversion_layer[$mine]}) includes conversion/$theirs/ (layer ${conversion_layer[$theirs]})"
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
exit $status
