#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs: by default what building
# and running (`make run`) need; with --test also what only the test suite,
# the benchmarks, the sanitizer build and the fuzz targets need (`make test`,
# `make bench`, `make fuzz`).
# Runs as root directly, otherwise through sudo. Does nothing when all are present.
set -euo pipefail

# Building and running: compiler and build tools, Qt with both SQL drivers,
# libsodium, the SQLite and libpq headers of the server's fast reads, zstd
# for compressed replies and libcrypto's SHA-256 for content tags, fonts and
# Qt's Brazilian Portuguese texts, and the VNC display of `make run` without a
# display (ss tells when it listens).
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  libgl-dev libsodium-dev
  libsqlite3-dev libpq-dev libzstd-dev libssl-dev
  fonts-dejavu-core
  qt6-translations-l10n tigervnc-standalone-server iproute2
)
# Only the tests: the throwaway PostgreSQL cluster, the sqlite3 shell, openssl
# for the TLS test's certificates, a virtual X display, clang and its
# sanitizer and fuzzer runtime.
TEST_PKGS=(
  postgresql postgresql-client sqlite3
  openssl
  xvfb xauth x11-utils
  clang libclang-rt-14-dev
)

case "${1:-}" in
  "") ;;
  --test) PKGS+=("${TEST_PKGS[@]}") ;;
  *) echo "Uso: install-deps.sh [--test]" >&2; exit 2 ;;
esac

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
