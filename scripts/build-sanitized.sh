#!/usr/bin/env bash
# Configures build-asan/ with clang, AddressSanitizer, UndefinedBehaviorSanitizer
# and the libFuzzer targets (no desktop client), and builds the targets named
# (programs in build-asan/bin/, fuzz targets in build-asan/fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compilador-cache.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCONCILIACAO_GUI=OFF -DCONCILIACAO_SANITIZE=ON -DCONCILIACAO_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)" "$@"
