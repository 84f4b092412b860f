#!/usr/bin/env bash
# Checks scripts/setup.sh as a normal user (nobody, when this runs as root) against stand-in
# package tools: dpkg-query reports which packages are installed, and sudo, when there is one,
# only notes what it was asked to do. Each case gives setup.sh a PATH holding just what it needs.
# Needs no build; $1 (the build folder) is ignored.
set -euo pipefail
cd "$(dirname "$0")/../.."

failures=0
fail() {
  echo "setup: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "setup: ok: $*"; }

work=$(mktemp -d /tmp/tamblewick-setup-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# A copy of the script with a package list of its own; "tool-installed" is the one installed.
mkdir -p "$work/project/scripts/packages"
cp scripts/setup.sh "$work/project/scripts/"
printf '# a comment\ntool-one tool-installed\ntool-two\n' >"$work/project/scripts/packages/list.txt"

# The commands setup.sh uses, and the stand-ins.
mkdir "$work/bin"
for tool in bash env sed tr sort grep id dirname cat; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
[ "${!#}" = tool-installed ] && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching ${!#}" >&2
exit 1
EOF
mkdir "$work/sudo-bin"
cat >"$work/sudo-bin/sudo" <<EOF
#!/bin/bash
echo "sudo \$*" >>"$work/sudo.log"
EOF
chmod 755 "$work/bin/dpkg-query" "$work/sudo-bin/sudo"

if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  as_user=()
fi

# run_setup PATH ARGUMENTS...: runs the copy with that PATH; sets status, output and sudo_log.
run_setup() {
  local path=$1
  shift
  rm -f "$work/sudo.log"
  status=0
  output=$("${as_user[@]}" /usr/bin/env -i PATH="$path" HOME="$work" "$work/bin/bash" \
    "$work/project/scripts/setup.sh" "$@" 2>&1) || status=$?
  sudo_log=$(cat "$work/sudo.log" 2>/dev/null || true)
}

# Neither root nor sudo: the missing packages (listed and named as arguments, not the installed
# one) and the command that installs them, then a stop.
run_setup "$work/bin" tool-three
expected_command="apt-get update && apt-get install --no-install-recommends tool-one tool-three tool-two"
if [ "$status" -ne 0 ] && [[ "$output" == *"these Debian packages are missing: tool-one tool-three tool-two"* ]] \
   && [[ "$output" == *"$expected_command"* ]] && [[ "$output" != *"command not found"* ]]; then
  pass "without root or sudo, it names the missing packages and how to install them, and stops"
else
  fail "without root or sudo (exit status $status), it said:"$'\n'"$(sed 's/^/    /' <<<"$output")"
fi

# With sudo: it installs the missing packages through it.
run_setup "$work/bin:$work/sudo-bin"
if [ "$status" -eq 0 ] && grep -q 'apt-get install .*tool-one tool-two$' <<<"$sudo_log" \
   && grep -q '^sudo apt-get update' <<<"$sudo_log"; then
  pass "with sudo, it installs the missing packages through sudo"
else
  fail "with sudo (exit status $status), it asked sudo for:"$'\n'"$(sed 's/^/    /' <<<"$sudo_log")"$'\n'"and said:"$'\n'"$(sed 's/^/    /' <<<"$output")"
fi

# Nothing missing: quiet, and no sudo.
printf 'tool-installed\n' >"$work/project/scripts/packages/list.txt"
run_setup "$work/bin:$work/sudo-bin"
if [ "$status" -eq 0 ] && [ -z "$output" ] && [ -z "$sudo_log" ]; then
  pass "with nothing missing, it does nothing and says nothing"
else
  fail "with nothing missing (exit status $status), it asked sudo for \"$sudo_log\" and said: $output"
fi

if [ "$failures" -gt 0 ]; then
  echo "setup: $failures check(s) failed" >&2
  exit 1
fi
echo "setup: all checks passed"
