#!/usr/bin/env bash
# Sets up, builds and starts Tamblewick.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
source scripts/build-folder.sh
folder=$(default_build_folder 2>/dev/null)
if [ -x "$folder/bin/tamblewick" ]; then
  exec "$folder/bin/tamblewick"
fi
echo "The window program is not built yet; the command-line front end is $folder/bin/tamblewick-cli."
