# Sourced by the build scripts: every build they configure compiles through ccache where it is
# installed (scripts/packages/core.txt lists it), so a rebuild after a change, or CI with a kept
# cache, compiles only what changed. The settings come from here rather than a ccache.conf, which
# a fresh machine lacks: paths below the source tree are hashed relative to it, so clones in other
# folders share the cache, and the build folder is left out of the hash, which is safe because
# -ffile-prefix-map keeps it out of the objects. CMake reads the launcher from the environment only
# when it first configures a build folder, so the scripts also pass compiler_cache_options, which
# name it (or none) outright, to every cmake that configures one: TAMBLEWICK_CCACHE=0 compiles
# without it in a folder built before too. The reproducibility builds of
# scripts/checks/packaging.sh never use it.
if [ "${TAMBLEWICK_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null \
   && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # Named outright, so that scripts/test-as-user.sh, which clears the environment, finds it too.
  CCACHE_DIR=${CCACHE_DIR:-$(ccache --get-config cache_dir)}
  export CCACHE_DIR
fi
compiler_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}"
  -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}")
