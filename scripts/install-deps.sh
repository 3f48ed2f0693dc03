#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev
  ca-certificates openssl
  libsqlite3-dev libpq-dev
  # XLSX workbooks imported: minizip unpacks them, expat reads their XML; the
  # tests write their workbooks with libxlsxwriter.
  libminizip-dev libexpat1-dev libxlsxwriter-dev
  libgtest-dev python3
  clang libclang-rt-14-dev
  fonts-liberation fonts-wine qt6-translations-l10n
  xvfb xauth
  # The Debian packages (scripts/package.sh) and the test that opens them.
  dpkg-dev file librsvg2-bin lintian desktop-file-utils systemd man-db
  # The month's proof read back from its PDF by the command line's test.
  poppler-utils
)
if [ "${WITH_POSTGRESQL:-0}" = 1 ]; then
  packages+=(postgresql)
fi
# The pictures of the client under a window manager (scripts/capturas.sh).
if [ "${WITH_CAPTURAS:-0}" = 1 ]; then
  packages+=(openbox xdotool imagemagick x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
echo "Instalando pacotes: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
