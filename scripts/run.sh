#!/usr/bin/env bash
# Sets up, builds and starts Tamblewick.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
if [ -x build/bin/tamblewick ]; then
  exec build/bin/tamblewick
fi
echo "The window program is not built yet; the command-line front end is build/bin/tamblewick-cli."
