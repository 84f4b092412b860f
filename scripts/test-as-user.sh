#!/usr/bin/env bash
# Runs the whole ctest suite the way a contributor without root sees it: as an unprivileged user
# (default nobody), with a clean environment, a normal user's soft limit of 1024 open files (the
# hard limit stays root's, as a login's does), and a TMPDIR that is long, private (its folders 0700)
# and holds a space. Root ignores permission bits and CI runs in /tmp as root, so this is where the
# tests that only pass as root show up.
# The working tree's files (committed or not, but not those git ignores) are copied to a folder of
# that user's and built there by the user: a copied build tree would not do, its paths point back
# here, and the build too must need no root. The build is a Release one (-O3) with warnings as
# errors, so it doubles as the check that the optimiser finds nothing to warn about.
# When the caller compiles through ccache (scripts/compiler-cache.sh), so does the user, into a
# cache of the user's own that root never reads ($TAMBLEWICK_USER_CCACHE_DIR, by default
# /var/tmp/tamblewick-ccache-USER, made on first use): a kept one makes this build quick.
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
chown -R "$user:$group" "$work"
chmod 700 "$work/tmp/a long temporary folder" "$user_tmp"

# Root's own cache stays root's: what the user could write there, root's builds would use.
cache=()
if [ "${CMAKE_CXX_COMPILER_LAUNCHER:-}" = ccache ] && command -v ccache >/dev/null; then
  user_cache=${TAMBLEWICK_USER_CCACHE_DIR:-/var/tmp/tamblewick-ccache-$user}
  # Made by root, then given away: in a sticky folder nobody else can swap it meanwhile.
  mkdir -m 700 "$user_cache" 2>/dev/null && chown "$user:$group" "$user_cache"
  if [ -d "$user_cache" ] && [ ! -L "$user_cache" ] && [ "$(stat -c %U "$user_cache")" = "$user" ]; then
    cache=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR="$user_cache"
           CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1)
  else
    say "$user_cache is not a folder of $user's; building without a compiler cache"
  fi
fi

as_user() {
  prlimit --nofile=1024:"$(ulimit -Hn)" setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" TMPDIR="$user_tmp" LANG=C.UTF-8 "${cache[@]}" "$@"
}

jobs=$(nproc)
say "building as $user in $work (Release, warnings as errors)"
if ! as_user cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DTAMBLEWICK_WERROR=ON -DTAMBLEWICK_BMPSUITE_DIR="$suite" >"$work/configure.log" 2>&1 \
   || ! as_user cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" "$work/configure.log" 2>/dev/null >&2 || true
  say "FAIL: the build as $user failed; logs in $work" >&2
  exit 2
fi

say "running the tests as $user with TMPDIR=$user_tmp"
status=0
(cd "$work/build" && as_user ctest --parallel "$jobs" --output-on-failure --output-junit "$work/build/test-results.xml" \
  --test-output-size-passed 262144) >"$work/ctest.log" 2>&1 || status=$?
grep -E 'tests passed|tests failed' "$work/ctest.log" | tail -n 1 | sed 's/^/as-user: /'
if [ -f "$work/build/test-results.xml" ]; then
  scripts/skipped-tests.py "$work/build/test-results.xml" | sed 's/^/as-user: /'
fi
if [ "$status" -ne 0 ]; then
  say "FAIL: tests that fail as $user (the whole output is in $work/ctest.log):" >&2
  sed -n '/^The following tests FAILED:/,$p' "$work/ctest.log" | sed '1d; /^Errors while running/d' >&2
  exit 1
fi
rm -rf "$work"
say "every test passes as $user"
