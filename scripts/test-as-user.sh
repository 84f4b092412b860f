#!/usr/bin/env bash
# Runs the whole ctest suite the way a contributor without root sees it: as an unprivileged user
# (default nobody), with a clean environment and a TMPDIR that is long, private (its folders 0700)
# and holds a space. Root ignores permission bits and CI runs in /tmp as root, so this is where the
# tests that only pass as root show up.
# The working tree's files (committed or not, but not those git ignores) are copied to a folder of
# that user's and built there: a copied build tree would not do, its paths point back here. Root
# builds it, in the clean environment the tests get, through the caller's compiler cache if any
# (scripts/compiler-cache.sh), then hands the whole folder to the user, who runs the tests: one
# build, which a warm cache makes quick, and no cache the user could write into and root read.
# The build is a Release one (-O3) with warnings as errors, so it doubles as the check that the
# optimiser finds nothing to warn about.
# Usage, as root, from anywhere:  scripts/test-as-user.sh [USER]
# Exit status: 0 when every test passed, 1 when some failed (they are listed), 2 when it could
# not build. Keeps its folder (named at the end) when something failed, removes it otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
user=${1:-nobody}

say() { echo "as-user: $*"; }
[ "$(id -u)" -eq 0 ] || { say "run it as root (it becomes $user)" >&2; exit 2; }
id "$user" >/dev/null 2>&1 || { say "there is no user $user" >&2; exit 2; }
group=$(id -gn "$user")
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 \
  || { say "needs git and a git checkout, to know which files are the project's" >&2; exit 2; }

# The BMP Suite as the main build sees it, so the same tests run; absent, they skip here too.
suite=""
if [ -f build/CMakeCache.txt ]; then
  suite=$(sed -n 's/^TAMBLEWICK_BMPSUITE_DIR:PATH=//p' build/CMakeCache.txt)
fi
suite=$(realpath -m "${suite:-../shared/testdata/bmpsuite}")

# Under /tmp, not under TMPDIR: root's TMPDIR may be a private folder the user cannot enter.
work=$(mktemp -d /tmp/tamblewick-as-user.XXXXXX)
chmod 755 "$work"
mkdir "$work/src"
git ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
  | tar --null -T - -cf - | tar -xf - -C "$work/src"
user_tmp="$work/tmp/a long temporary folder/private dir"
mkdir -p "$user_tmp"
chmod 700 "$work/tmp/a long temporary folder" "$user_tmp"

# The caller's compiler cache, for root's build only; paths are hashed relative to this folder.
cache=()
if [ -n "${CCACHE_DIR:-}" ] && [ "${CMAKE_CXX_COMPILER_LAUNCHER:-}" = ccache ] && command -v ccache >/dev/null; then
  cache=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR="$CCACHE_DIR"
         CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1)
  [ -n "${CCACHE_SLOPPINESS:-}" ] && cache+=(CCACHE_SLOPPINESS="$CCACHE_SLOPPINESS")
fi

clean_environment=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" TMPDIR="$user_tmp" LANG=C.UTF-8)
as_root() { "${clean_environment[@]}" "${cache[@]}" "$@"; }
as_user() {
  setpriv --reuid="$user" --regid="$group" --clear-groups "${clean_environment[@]}" "$@"
}

jobs=$(nproc)
say "building for $user in $work (Release, warnings as errors)"
if ! as_root cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DTAMBLEWICK_WERROR=ON -DTAMBLEWICK_BMPSUITE_DIR="$suite" >"$work/configure.log" 2>&1 \
   || ! as_root cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" "$work/configure.log" 2>/dev/null >&2 || true
  say "FAIL: the build for $user failed; logs in $work" >&2
  exit 2
fi
# Only now the user's, so that nothing of theirs can change the tree under root's build.
chown -R "$user:$group" "$work"

say "running the tests as $user with TMPDIR=$user_tmp"
status=0
(cd "$work/build" && as_user ctest --parallel "$jobs" --output-on-failure) >"$work/ctest.log" 2>&1 || status=$?
grep -E 'tests passed|tests failed' "$work/ctest.log" | tail -n 1 | sed 's/^/as-user: /'
if [ "$status" -ne 0 ]; then
  say "FAIL: tests that fail as $user (the whole output is in $work/ctest.log):" >&2
  sed -n '/^The following tests FAILED:/,$p' "$work/ctest.log" | sed '1d; /^Errors while running/d' >&2
  exit 1
fi
rm -rf "$work"
say "every test passes as $user"
