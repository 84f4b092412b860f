# Sourced by the build and test scripts: default_build_folder names the folder they build and test
# in when none is given. That is build/, unless build/ holds a configuration of someone else's
# making (the README's release build, say: Release, tests off, warnings not errors), which the
# scripts leave as it is; then it is build-dev/.
default_build_folder() {
  local cache=build/CMakeCache.txt
  if [ -f "$cache" ] && ! { grep -q '^TAMBLEWICK_WERROR:BOOL=ON$' "$cache" && grep -q '^BUILD_TESTING:BOOL=ON$' "$cache" \
                            && grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$cache"; }; then
    echo "build/ holds a configuration of your own; building and testing in build-dev/ instead" >&2
    echo build-dev
  else
    echo build
  fi
}
