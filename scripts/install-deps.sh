#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run.
# Runs as root directly, otherwise through sudo. Does nothing when all are present.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  libgl-dev libsodium-dev
  sqlite3 libsqlite3-dev postgresql postgresql-client libpq-dev
  openssl
  xvfb xauth x11-utils
  clang libclang-rt-14-dev
  fonts-dejavu-core
  qt6-translations-l10n tigervnc-standalone-server iproute2
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Pacotes faltando: ${missing[*]}. Instale-os como root (apt-get install)." >&2
    exit 1
  fi
fi
echo "Instalando: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
