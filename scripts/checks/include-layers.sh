#!/usr/bin/env bash
# Fails when an include in src/conversion/ points up or sideways: each folder may include only
# itself and the folders of lower layers (src/conversion/README.md gives the order). A new folder
# must be given its layer here. Takes no arguments (a build folder given is ignored).
set -euo pipefail
cd "$(dirname "$0")/../.."

declare -A layer=(
  [pixels]=0
  [bmp]=1 [jpeg]=1
  [transcoding]=2
  [run]=3
)

status=0
for folder in src/conversion/*/; do
  name=$(basename "$folder")
  if [[ -z ${layer[$name]+set} ]]; then
    echo "include-layers: src/conversion/$name/ has no layer in $0" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=${text#*\"conversion/}
    target=${target%%/*}
    if [[ -z ${layer[$target]+set} ]]; then
      echo "$file:$line: includes conversion/$target/, which has no layer" >&2
      status=1
    elif [[ $target != "$name" && ${layer[$target]} -ge ${layer[$name]} ]]; then
      echo "$file:$line: $name/ (layer ${layer[$name]}) includes $target/ (layer ${layer[$target]})" >&2
      status=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"conversion/' "$folder"* || true)
done
exit $status
