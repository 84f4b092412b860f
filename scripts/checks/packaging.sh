#!/usr/bin/env bash
# Checks the installation and the Debian package of the build folder in $1 (default: build):
# the installed file list (with --prefix and with DESTDIR), the desktop entry and the AppStream
# metainfo through their validators, the icons against their original, the manual page against
# tamblewick-cli --help, the package's control fields and contents, the packaged programs'
# hardening, and that the package is reproducible: two more builds of the programs alone, from
# copies of the working tree in two other folders made at different times, give the same bytes.
# Needs a finished build in $1; the two reproducibility builds are its own (set
# TAMBLEWICK_SKIP_REPRODUCIBILITY=1 to leave them out while working on something else).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build}")
app_id=com.example.tamblewick
# Upstream 1.0.0, first Debian revision.
package_version=1.0.0-1

failures=0
fail() {
  echo "packaging: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "packaging: ok: $*"; }
stop() {
  echo "packaging: FAIL: $*" >&2
  exit 1
}

for tool in cmake cpack desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file python3 groff gzip lintian hardening-check git; do
  command -v "$tool" >/dev/null || stop "$tool is missing (scripts/setup.sh installs it)"
done
[ -f "$build/CMakeCache.txt" ] || stop "$build is not a configured build folder"
# A build folder configured before packaging/ existed learns of it by configuring again.
if [ ! -f "$build/CPackConfig.cmake" ]; then
  cmake "$build" >/dev/null || stop "configuring $build again failed"
  [ -f "$build/CPackConfig.cmake" ] || stop "$build has no CPack configuration: is packaging/ included?"
fi
# The compressed manual pages and changelog are quick to make; the programs must be built already.
cmake --build "$build" --target tamblewick_compressed_docs >/dev/null || stop "making the manual pages and the changelog failed"

# Which programs this build makes: the window program only when it is configured with one.
programs=(tamblewick-cli)
if grep -q '^TAMBLEWICK_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && [ -f src/app/main.cpp ]; then
  programs+=(tamblewick)
fi
for program in "${programs[@]}"; do
  [ -x "$build/bin/$program" ] || stop "$build/bin/$program is not built: build the folder first"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------- the expected file list
expected_files() {
  echo bin/tamblewick-cli
  echo share/man/man1/tamblewick-cli.1.gz
  echo share/bash-completion/completions/tamblewick-cli
  echo share/doc/tamblewick/copyright
  echo share/doc/tamblewick/changelog.Debian.gz
  echo share/doc/tamblewick/tamblewick-watch.conf.example
  echo lib/systemd/user/tamblewick-watch@.service
  if [[ " ${programs[*]} " == *" tamblewick "* ]]; then
    echo bin/tamblewick
    echo "share/applications/$app_id.desktop"
    echo "share/metainfo/$app_id.metainfo.xml"
    for size in 32 48 64 128 256; do
      echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
    echo "share/icons/hicolor/scalable/apps/$app_id.svg"
    echo share/man/man1/tamblewick.1.gz
  fi
}
expected_files | LC_ALL=C sort >"$work/expected"

# Files and links under $1, relative to it; directories are not listed.
list_tree() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }

compare_list() { # label, actual list file
  if diff -u "$work/expected" "$2" >"$work/diff"; then
    pass "$1 installs exactly the expected files"
  else
    fail "$1 installs other files than expected (- missing, + unexpected):"
    sed 's/^/    /' "$work/diff" >&2
  fi
}

# ---------------------------------------------------------------- install with --prefix
prefix="$work/prefix"
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  list_tree "$prefix" >"$work/prefix.list"
  compare_list "cmake --install --prefix" "$work/prefix.list"
else
  fail "cmake --install --prefix failed:"
  sed 's/^/    /' "$work/install.log" >&2
fi

# ---------------------------------------------------------------- install with DESTDIR
dest="$work/destdir"
if DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  if [ -d "$dest/usr" ] && [ "$(cd "$dest" && ls -A)" = usr ]; then
    list_tree "$dest/usr" >"$work/destdir.list"
    compare_list "DESTDIR=... cmake --install" "$work/destdir.list"
  else
    fail "DESTDIR install wrote outside DESTDIR/usr: $(cd "$dest" && ls -A | tr '\n' ' ')"
  fi
else
  fail "DESTDIR=... cmake --install failed:"
  sed 's/^/    /' "$work/install.log" >&2
fi
installed="$dest/usr"

# ---------------------------------------------------------------- the installed programs
if [ -x "$installed/bin/tamblewick-cli" ]; then
  version=$("$installed/bin/tamblewick-cli" --version 2>&1) || fail "installed tamblewick-cli --version failed: $version"
  [ "$version" = "Tamblewick 1.0" ] && pass "installed tamblewick-cli --version says $version" \
    || fail "installed tamblewick-cli --version says \"$version\", not \"Tamblewick 1.0\""
fi
for program in "${programs[@]}"; do
  [ -f "$installed/bin/$program" ] || continue
  mode=$(stat -c %a "$installed/bin/$program")
  [ "$mode" = 755 ] || fail "installed $program has mode $mode, not 755"
  file -b "$installed/bin/$program" | grep -q '^ELF .* executable' \
    || fail "installed $program is no ELF executable: $(file -b "$installed/bin/$program")"
done

# ---------------------------------------------------------------- desktop entry, metainfo, icons
desktop="$installed/share/applications/$app_id.desktop"
metainfo="$installed/share/metainfo/$app_id.metainfo.xml"
if [ -f "$desktop" ]; then
  if output=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$output" ]; then
    pass "desktop-file-validate accepts $app_id.desktop"
  else
    fail "desktop-file-validate: $output"
  fi
  value() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(value Icon)" = "$app_id" ] || fail "the desktop entry's Icon is \"$(value Icon)\", not $app_id"
  [ "$(value Exec)" = tamblewick ] || fail "the desktop entry's Exec is \"$(value Exec)\", not tamblewick"
  grep -q '^MimeType=' "$desktop" && fail "the desktop entry names MIME types, but the program opens no file"
  [[ ";$(value Categories)" == *";Graphics;"* ]] || fail "the desktop entry is not in the Graphics category"
  icons=$(find "$installed/share/icons/hicolor" -name "$(value Icon).*" | wc -l)
  [ "$icons" -eq 6 ] || fail "$icons icons named after the desktop entry's Icon, not 6"
fi
if [ -f "$metainfo" ]; then
  if appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1; then
    pass "appstreamcli validate --no-net accepts $app_id.metainfo.xml"
  else
    fail "appstreamcli validate --no-net:"
    sed 's/^/    /' "$work/appstream.log" >&2
  fi
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $app_id.desktop"
  grep -q '<release version="1.0"' "$metainfo" || fail "the metainfo names no release 1.0"
fi
if [ -f "$desktop" ]; then
  if python3 packaging/icons/make_icons.py --check; then
    pass "the icon set matches the original resources/tamblewick.png"
  else
    fail "the icon set no longer matches resources/tamblewick.png"
  fi
  for size in 32 48 64 128 256; do
    icon="$installed/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$icon" ] || continue
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is not a $size x $size PNG: $(file -b "$icon")"
  done
fi

# ---------------------------------------------------------------- manual pages
for page in "$installed"/share/man/man1/*.1.gz; do
  [ -f "$page" ] || continue
  warnings=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1) || true
  [ -z "$warnings" ] && pass "$(basename "$page") formats without warnings" \
    || fail "groff warns about $(basename "$page"): $warnings"
done
cli_page="$installed/share/man/man1/tamblewick-cli.1.gz"
if [ -f "$cli_page" ] && [ -x "$installed/bin/tamblewick-cli" ]; then
  # The options that --help lists and those that the page's OPTIONS section describes, each
  # under its own tag, must be the same.
  { "$installed/bin/tamblewick-cli" --help | grep -o -- '^ *\(-[a-z], \)\?--\?[a-z][a-z-]*' \
    | tr ',' '\n' | tr -d ' ' | grep . | LC_ALL=C sort -u >"$work/help.options"; } || true
  [ -s "$work/help.options" ] || fail "tamblewick-cli --help lists no option"
  { gzip -dc "$cli_page" | sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p}}' | sed 's/\\-/-/g' \
    | grep -o -- '\(^\|[ "]\)--\?[a-z][a-z-]*' | tr -d ' "' | LC_ALL=C sort -u >"$work/page.options"; } || true
  if diff -u "$work/help.options" "$work/page.options" >"$work/diff"; then
    pass "the manual page describes exactly the options of tamblewick-cli --help"
  else
    fail "the options of tamblewick-cli --help (-) and of its manual page (+) differ:"
    sed 's/^/    /' "$work/diff" >&2
  fi
  usage=$("$installed/bin/tamblewick-cli" --help | sed -n 's/^Usage: tamblewick-cli //p')
  synopsis=$(gzip -dc "$cli_page" | LC_ALL=C.UTF-8 MANWIDTH=200 groff -k -man -Tutf8 -P-cbou -rLL=200n 2>/dev/null \
    | sed -n '/^SYNOPSIS/{n;p}' | sed 's/^ *tamblewick-cli //; s/ \[--\]//; s/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
  [ "$usage" = "$synopsis" ] && pass "the manual page's synopsis is the usage line of --help" \
    || fail "the manual page's synopsis \"$synopsis\" is not the usage line \"$usage\""
fi

completion="$installed/share/bash-completion/completions/tamblewick-cli"
if [ -f "$completion" ] && [ -s "$work/help.options" ]; then
  # The options the completion offers must be those of --help.
  bash -n "$completion" || fail "the bash completion is not valid bash"
  { sed -n '/local options="/,/"/p' "$completion" | grep -o -- '--\?[a-z][a-z-]*' \
    | LC_ALL=C sort -u >"$work/completion.options"; } || true
  if diff -u "$work/help.options" "$work/completion.options" >"$work/diff"; then
    pass "the bash completion offers exactly the options of tamblewick-cli --help"
  else
    fail "the options of tamblewick-cli --help (-) and of its bash completion (+) differ:"
    sed 's/^/    /' "$work/diff" >&2
  fi
fi

# ---------------------------------------------------------------- licence and changelog
copyright="$installed/share/doc/tamblewick/copyright"
if [ -f "$copyright" ]; then
  # The licence the package states is LICENSE's, word for word (the copyright format indents it).
  words() { tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }
  licence=$(sed -n '/^Permission is hereby granted/,$p' LICENSE | words)
  stated=$(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ \.$//' | words)
  [ -n "$licence" ] && [ "$licence" = "$stated" ] && pass "the copyright file states LICENSE's terms" \
    || fail "the copyright file's licence text is not that of LICENSE"
  [ "$(sed -n 1p LICENSE)" = "MIT License" ] || fail "LICENSE does not begin with \"MIT License\""
  grep -q '^Copyright: .*Tamblewick developers$' "$copyright" || fail "the copyright file names no copyright holder"
  grep -q 'Lesser General Public License version 3' "$copyright" && grep -q 'common-licenses/LGPL-3' "$copyright" \
    || fail "the copyright file does not name Qt's licence, the LGPL 3"
  grep -q "Independent JPEG Group's licence (IJG)" "$copyright" && grep -q 'BSD' "$copyright" \
    || fail "the copyright file does not name libjpeg-turbo's licences, IJG and BSD"
fi
if [ -f "$metainfo" ]; then
  grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo's project licence is not MIT"
  grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" || fail "the metainfo's own licence is not CC0-1.0"
fi
changelog="$installed/share/doc/tamblewick/changelog.Debian.gz"
if [ -f "$changelog" ]; then
  gzip -dc "$changelog" >"$work/changelog"
  if changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>"$work/changelog.log"); then
    [ "$changelog_version" = "$package_version" ] && pass "the changelog's latest entry is version $changelog_version" \
      || fail "the changelog's latest entry is version \"$changelog_version\", not the package's $package_version"
  else
    fail "dpkg-parsechangelog cannot read the changelog: $(cat "$work/changelog.log")"
  fi
fi

# ---------------------------------------------------------------- the Debian package
architecture=$(dpkg --print-architecture)
deb_name="tamblewick_${package_version}_${architecture}.deb"
if (cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1; then
  deb="$work/package/$deb_name"
  if [ ! -f "$deb" ]; then
    fail "cpack made $(cd "$work/package" && ls -- *.deb 2>/dev/null | tr '\n' ' '), not $deb_name"
  else
    pass "cpack -G DEB made $deb_name"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = tamblewick ] || fail "the package is called \"$(field Package)\""
    [ "$(field Version)" = "$package_version" ] || fail "the package version is \"$(field Version)\", not $package_version"
    [ "$(field Architecture)" = "$architecture" ] || fail "the package architecture is \"$(field Architecture)\""
    [[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "the maintainer \"$(field Maintainer)\" has no address"
    [ -n "$(field Description)" ] || fail "the package has no description"
    [ "$(field Description | wc -l)" -gt 2 ] || fail "the package description has no long part"
    [ "$(field Description | sed -n 1p)" != "$(field Description | sed -n '2s/^ //p')" ] \
      || fail "the package description repeats its summary"
    depends=$(field Depends)
    wanted_libraries=(libc6 libstdc++6 libjpeg62-turbo)
    [[ " ${programs[*]} " == *" tamblewick "* ]] && wanted_libraries+=(libqt6widgets6 libqt6gui6 libqt6core6)
    for library in "${wanted_libraries[@]}"; do
      [[ "$depends" == *"$library"* ]] || fail "the package does not depend on $library: Depends: $depends"
    done
    [[ "$depends" == *"-dev"* ]] && fail "the package depends on a development package: $depends"

    dpkg-deb -c "$deb" >"$work/contents"
    awk '$1 !~ /^d/ {print $6}' "$work/contents" | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/deb.list"
    compare_list "the package" "$work/deb.list"
    awk '$2 != "root/root" {print}' "$work/contents" | grep . >&2 && fail "package entries not owned by root/root"
    awk '$1 !~ /^d/ && $6 ~ /\/bin\// && $1 != "-rwxr-xr-x" {print}
         $1 !~ /^d/ && $6 !~ /\/bin\// && $1 != "-rw-r--r--" {print}' "$work/contents" | grep . >&2 \
      && fail "package files with unexpected modes"
    dpkg-deb -x "$deb" "$work/unpacked"
    for program in "${programs[@]}"; do
      file -b "$work/unpacked/usr/bin/$program" | grep -q ', stripped' \
        || fail "the packaged $program is not stripped"
    done
    if [ -x "$work/unpacked/usr/bin/tamblewick-cli" ]; then
      [ "$("$work/unpacked/usr/bin/tamblewick-cli" --version)" = "Tamblewick 1.0" ] \
        || fail "the packaged tamblewick-cli does not say its version"
    fi

    # Every protection hardening-check knows but control-flow integrity, which it cannot see:
    # Debian 12's start files carry no CET note, so it stays "no" even with -fcf-protection.
    # "unknown" (no stack-clash probe was needed anywhere) passes.
    for program in "${programs[@]}"; do
      report=$(hardening-check --nocfprotection "$work/unpacked/usr/bin/$program" 2>&1) || true
      sed 's/^/packaging: hardening: /' <<<"$report"
      missing=$(grep -E ': no([,!]|$)' <<<"$report" | grep -v '(ignored)' || true)
      [ -z "$missing" ] && pass "hardening-check finds every protection in the packaged $program" \
        || fail "hardening-check finds protections missing in the packaged $program:"$'\n'"$missing"
    done

    # lintian: no error at all, and no warning but those named here, each with why it stays.
    # Its notes (I:) are shown and pass, but for those about hardening and the .comment section.
    declare -A accepted_warnings=(
      # Debian asks a first upload to close the bug that announced the package (an ITP); this
      # package comes from the project itself and is not uploaded to Debian, so there is none.
      [initial-upload-closes-no-bugs]=1
    )
    lintian_status=0
    lintian --fail-on error --tag-display-limit 0 -I "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
    if [ "$lintian_status" -gt 1 ]; then
      fail "lintian could not check the package (exit status $lintian_status):"$'\n'"$(sed 's/^/    /' "$work/lintian.log")"
    else
      grep '^I: ' "$work/lintian.log" | sed 's/^/packaging: lintian note: /' || true
      hardening_notes=$(grep -E '^[EWI]: [^ ]+ (hardening-[a-z-]+|binary-has-unneeded-section)' "$work/lintian.log" || true)
      [ -z "$hardening_notes" ] && pass "lintian finds the programs hardened and without unneeded sections" \
        || fail "lintian finds the programs not hardened:"$'\n'"$(sed 's/^/    /' <<<"$hardening_notes")"
      lintian_errors=$(grep '^E: ' "$work/lintian.log" || true)
      [ "$lintian_status" -eq 0 ] && [ -z "$lintian_errors" ] && pass "lintian finds no error in the package" \
        || fail "lintian finds errors in the package:"$'\n'"$(sed 's/^/    /' <<<"$lintian_errors")"
      unexplained=$(grep '^W: ' "$work/lintian.log" | while read -r _ _ tag rest; do
        [ -n "${accepted_warnings[$tag]:-}" ] || echo "W: $tag $rest"; done)
      [ -z "$unexplained" ] && pass "lintian gives no warning that this check does not account for" \
        || fail "lintian warns, and this check does not say why that may stay:"$'\n'"$(sed 's/^/    /' <<<"$unexplained")"
    fi
  fi
else
  fail "cpack -G DEB failed:"
  sed 's/^/    /' "$work/cpack.log" >&2
fi

# ---------------------------------------------------------------- a reproducible package
# One snapshot of the working tree (what git tracks or would track), so that both builds have the
# same sources even if the tree changes meanwhile. Each build unpacks it into folders of other
# names and lengths, with its build folder inside as a package build has it (the relative paths
# from the generated sources to the headers are part of the debugging information that the build
# ID sums); the second unpacks it later and gives its files that later time, as a second checkout
# would. Neither uses a compiler cache, which could hand the second build the first one's objects.
gui_option=OFF
[[ " ${programs[*]} " == *" tamblewick "* ]] && gui_option=ON
git ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
  | tar --null -T - -cf "$work/tree.tar"
build_package_from_copy() { # source folder, build folder, package folder, "now" to give the copy's files this time
  local source=$1 binary=$2 packages=$3 started=$SECONDS
  mkdir -p "$source"
  tar -xf "$work/tree.tar" -C "$source"
  [ "${4:-}" = now ] && find "$source" -exec touch {} +
  if env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
       cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
       -DTAMBLEWICK_BUILD_BENCH=OFF -DTAMBLEWICK_BUILD_GUI="$gui_option" >"$work/repro.log" 2>&1 \
     && cmake --build "$binary" --parallel "$(nproc)" --target "${programs[@]}" tamblewick_compressed_docs \
       >>"$work/repro.log" 2>&1 \
     && (cd "$binary" && cpack -G DEB -B "$packages") >>"$work/repro.log" 2>&1 \
     && [ -f "$packages/$deb_name" ]; then
    echo "packaging: built $deb_name in $binary ($((SECONDS - started))s)"
  else
    fail "building the package in $binary failed:"$'\n'"$(tail -n 40 "$work/repro.log" | sed 's/^/    /')"
    return 1
  fi
}
if [ "${TAMBLEWICK_SKIP_REPRODUCIBILITY:-0}" = 1 ]; then
  echo "packaging: the reproducibility builds are left out (TAMBLEWICK_SKIP_REPRODUCIBILITY=1)"
elif build_package_from_copy "$work/first/tamblewick" "$work/first/tamblewick/build" "$work/first/packages"; then
  sleep 2
  second="$work/a second place/tamblewick-checkout"
  build_package_from_copy "$second" "$second/build" "$work/a second place/packages" now || true
  sums=$(cd "$work" && sha256sum "first/packages/$deb_name" "a second place/packages/$deb_name" 2>/dev/null || true)
  sed 's/^/packaging: sha256 /' <<<"$sums"
  if [ "$(awk '{print $1}' <<<"$sums" | sort -u | wc -l)" -eq 1 ] && [ "$(wc -l <<<"$sums")" -eq 2 ]; then
    pass "two builds in different folders at different times give byte-identical packages"
  else
    fail "the two builds' packages differ"
    for side in first "a second place"; do
      dpkg-deb -x "$work/$side/packages/$deb_name" "$work/$side/unpacked" 2>/dev/null || true
    done
    diff -r "$work/first/unpacked" "$work/a second place/unpacked" >&2 || true
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "packaging: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging: all checks passed"
