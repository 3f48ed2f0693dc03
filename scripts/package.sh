#!/usr/bin/env bash
# Builds the Debian packages of the client (conciliacao) and of the server
# (conciliacao-servidor) into build/pacotes/, versioned from the project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --target conciliacao conciliacao-ofx conciliacao-server arquivos_pacote
rm -rf build/pacotes
if ! (cd build && cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1); then
  cat build/cpack.log >&2
  exit 1
fi
ls -1 build/pacotes/*.deb
