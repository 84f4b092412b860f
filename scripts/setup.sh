#!/usr/bin/env bash
# Installs the Debian packages listed under scripts/packages/ (and any named as arguments) that
# are missing; quick when none is. As root it installs them itself, otherwise through sudo; where
# neither is possible it names the missing packages and how to install them, and stops.
# Usage: scripts/setup.sh [PACKAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <({ sed 's/#.*//' scripts/packages/*.txt; printf '%s\n' "$@"; } \
  | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  {
    echo "setup: these Debian packages are missing: ${missing[*]}"
    echo "setup: installing them needs root, and there is no sudo here. As root, run:"
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "setup: then run this again."
  } >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
