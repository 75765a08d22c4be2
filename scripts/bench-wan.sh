#!/usr/bin/env bash
# make bench-wan: the editor's loads and saves over an emulated branch-office
# link (bench/wan: a proxy of its own on the loopback, 40 ms / 20 Mbit/s and
# 100 ms / 4 Mbit/s), with and without compression and content tags, beside
# each link's physical limit; then the first load of the products from
# servers at other zstd levels. Seeds a SQLite benchmark database with
# ctbserver itself in a temporary folder removed at the end. Every server
# listens on 127.0.0.1 only. See docs/bench.md.
#   bash scripts/bench-wan.sh [BUILD]      environment: BENCH_WAN_LEVELS="1 3 5 6 7 9"
#                                                   BENCH_WAN_ONLY=local|enlaces|níveis
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
LEVELS=${BENCH_WAN_LEVELS:-1 3 5 6 7 9}

for tool in ctbserver bench_wan; do
  [ -x "$BIN/$tool" ] || { echo "bench-wan: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbbenchwan.XXXXXX")
WAN_PIDS=""
wan_cleanup() {
  local pid
  for pid in $WAN_PIDS; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap wan_cleanup EXIT INT TERM

# Serves the database with the extra arguments given; sets WAN_PORT and WAN_PID.
wan_server() {
  local log=$1 i
  shift
  "$BIN/ctbserver" --database "$URL" --listen 127.0.0.1:0 "$@" >"$log.out" 2>"$log.err" </dev/null &
  WAN_PID=$!
  WAN_PIDS="$WAN_PIDS $WAN_PID"
  WAN_PORT=""
  for i in $(seq 300); do
    WAN_PORT=$(sed -n 's/.*escutando em [0-9.]*:\([0-9]*\).*/\1/p' "$log.out" | head -1)
    [ -n "$WAN_PORT" ] && return 0
    sleep 0.1
  done
  cat "$log.err" >&2
  echo "bench-wan: o servidor não iniciou." >&2
  exit 1
}

URL="sqlite://$WORK/wan.db"
PW="$WORK/admin.pw"
"$BIN/ctbserver" --database "$URL" --init-demo --force --password-file "$PW" >/dev/null
"$BIN/ctbserver" --database "$URL" --seed-bench >/dev/null

wan_server "$WORK/server"
MAIN_PORT=$WAN_PORT MAIN_PID=$WAN_PID
LEVELS=""
for level in $LEVELS; do
  wan_server "$WORK/server-$level" --compress-level "$level"
  LEVELS="$LEVELS${LEVELS:+,}$level:$WAN_PORT:$WAN_PID"
done
"$BIN/bench_wan" --port "$MAIN_PORT" --password-file "$PW" --server-pid "$MAIN_PID" --levels "$LEVELS" \
  ${BENCH_WAN_ONLY:+--only "$BENCH_WAN_ONLY"}
