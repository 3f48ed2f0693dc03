# Sourced by the build scripts: `launcher` holds the CMake options that put
# ccache in front of the compilers when it is installed, empty otherwise.
# Worktrees of the same clone share compiled objects when paths are taken
# relative to the parent folder.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
