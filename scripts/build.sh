#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Worktrees of the same clone share compiled objects when paths are taken
  # relative to the parent folder.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONCILIACAO_GUI=ON "${launcher[@]}" >/dev/null
# Bare names are targets: `scripts/build.sh conciliacao test_e2e`.
opcoes=() alvos=()
for a in "$@"; do
  case "$a" in --target) ;; -*) opcoes+=("$a") ;; *) alvos+=("$a") ;; esac
done
if [ ${#alvos[@]} -gt 0 ]; then opcoes+=(--target "${alvos[@]}"); fi
cmake --build build -j"$(nproc)" "${opcoes[@]}"
