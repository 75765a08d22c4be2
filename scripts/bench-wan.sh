#!/usr/bin/env bash
# make bench-wan: the editor's loads and saves over an emulated branch-office
# link (bench/wan: a proxy of its own on the loopback, 40 ms / 20 Mbit/s and
# 100 ms / 4 Mbit/s), with and without compression and content tags, beside
# each link's physical limit; then the first load of the products from
# servers at other zstd levels. Seeds a SQLite benchmark database with
# ctbserver itself in a temporary folder removed at the end. Every server
# listens on 127.0.0.1 only. See docs/bench.md.
#   bash scripts/bench-wan.sh [BUILD]      environment: BENCH_WAN_LEVELS="1 3 5 6 7 9"
#                                                   BENCH_WAN_ONLY=local|recarga|enlaces|níveis
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
LEVELS=${BENCH_WAN_LEVELS:-1 3 5 6 7 9}

for tool in ctbserver bench_wan; do
  [ -x "$BIN/$tool" ] || { echo "bench-wan: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbbenchwan.XXXXXX")
BENCH_NAME=bench-wan
# shellcheck source=bench-servers.sh
source "$ROOT/scripts/bench-servers.sh"
wan_cleanup() {
  stop_servers
  rm -rf "$WORK"
}
trap wan_cleanup EXIT INT TERM

URL="sqlite://$WORK/wan.db"
PW="$WORK/admin.pw"
"$BIN/ctbserver" --database "$URL" --init-demo --force --password-file "$PW" >/dev/null
"$BIN/ctbserver" --database "$URL" --seed-bench >/dev/null

start_background_server "$URL" "$WORK/server"
MAIN_PORT=$BG_PORT MAIN_PID=$BG_PID
LEVEL_SERVERS=""
for level in $LEVELS; do
  start_background_server "$URL" "$WORK/server-$level" --compress-level "$level"
  LEVEL_SERVERS="$LEVEL_SERVERS${LEVEL_SERVERS:+,}$level:$BG_PORT:$BG_PID"
done
"$BIN/bench_wan" --port "$MAIN_PORT" --password-file "$PW" --server-pid "$MAIN_PID" --levels "$LEVEL_SERVERS" \
  ${BENCH_WAN_ONLY:+--only "$BENCH_WAN_ONLY"}
