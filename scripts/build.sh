#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compilador-cache.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONCILIACAO_GUI=ON "${launcher[@]}" >/dev/null
# Bare names are targets: `scripts/build.sh conciliacao test_e2e`.
opcoes=() alvos=()
for a in "$@"; do
  case "$a" in --target) ;; -*) opcoes+=("$a") ;; *) alvos+=("$a") ;; esac
done
if [ ${#alvos[@]} -gt 0 ]; then opcoes+=(--target "${alvos[@]}"); fi
cmake --build build -j"$(nproc)" "${opcoes[@]}"
