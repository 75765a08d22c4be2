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
# Qt's Brazilian Portuguese texts, the VNC display of `make run` without a
# display (its password made by vncpasswd, a small window manager, ss tells
# when it listens), and the tools of the backup and restore procedures of
# docs/server.md (the sqlite3 shell, pg_dump and pg_restore).
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  libgl-dev libsodium-dev
  libsqlite3-dev libpq-dev libzstd-dev libssl-dev
  fonts-dejavu-core
  qt6-translations-l10n tigervnc-standalone-server tigervnc-tools openbox iproute2
  sqlite3 postgresql-client
)
# Only the tests: the throwaway PostgreSQL cluster, openssl for the TLS
# test's certificates (and the VNC test's DES), python3 for the scripts'
# tests (a VNC client's handshake, a terminal's process group), a virtual X
# display, wmctrl to close the shell's window as a person does, clang and its
# sanitizer and fuzzer runtime.
TEST_PKGS=(
  postgresql
  openssl python3
  xvfb xauth x11-utils wmctrl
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
