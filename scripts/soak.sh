#!/usr/bin/env bash
# make soak (not part of the suite): SOAK_CLIENTS client processes (ctbsoak
# client) save and read for SOAK_SECONDS while ctbserver is killed with -9 and
# started again on the same port at random moments. Every client keeps a
# journal of what it was told about each save; afterwards ctbsoak verify checks
# the database against them: every save confirmed is stored, none refused is,
# and the accepted saves of the shared counter form one unbroken chain (no lost
# update). Prints the counts; exit 1 on any fault.
#
#   bash scripts/soak.sh [BUILD]
#   environment: SOAK_SECONDS=60 SOAK_CLIENTS=32 SOAK_ENGINE=sqlite|postgresql
#                SOAK_KILL_EVERY_MS=6000 (kills come at random within 0.5 s to this; each
#                restart makes all the clients log in again, which costs a password hash each)
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
SECONDS_RUN=${SOAK_SECONDS:-60}
CLIENTS=${SOAK_CLIENTS:-32}
ENGINE=${SOAK_ENGINE:-sqlite}
KILL_EVERY=${SOAK_KILL_EVERY_MS:-6000}

for tool in ctbserver ctbsoak; do
  [ -x "$BIN/$tool" ] || { echo "soak: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbsoak.XXXXXX")
SRV_PID=""
CLIENT_PIDS=()
stop_server() {
  if [ -n "$SRV_PID" ]; then
    kill -9 "$SRV_PID" 2>/dev/null || true
    wait "$SRV_PID" 2>/dev/null || true
    SRV_PID=""
  fi
}
cleanup() {
  for pid in "${CLIENT_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_server
  [ -f "$WORK/pg/dir" ] && bash "$ROOT/scripts/pgtest.sh" stop "$WORK/pg" || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Starts ctbserver on LISTEN (port 0 the first time); sets SRV_PID and PORT.
start_server() {
  local tries=0
  : >"$WORK/server.out"
  "$BIN/ctbserver" --database "$URL" --listen "127.0.0.1:${PORT:-0}" >"$WORK/server.out" 2>>"$WORK/server.err" &
  SRV_PID=$!
  until grep -q "escutando em" "$WORK/server.out"; do
    if ! kill -0 "$SRV_PID" 2>/dev/null; then
      # The port may still be held a moment after the kill: try again.
      tries=$((tries + 1))
      [ $tries -lt 100 ] || { tail -5 "$WORK/server.err" >&2; echo "soak: o servidor não reiniciou." >&2; exit 1; }
      sleep 0.1
      "$BIN/ctbserver" --database "$URL" --listen "127.0.0.1:${PORT:-0}" >"$WORK/server.out" 2>>"$WORK/server.err" &
      SRV_PID=$!
    fi
    sleep 0.02
  done
  PORT=$(sed -n 's/.*escutando em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.out")
}

case $ENGINE in
  sqlite) URL="sqlite://$WORK/soak.db" ;;
  postgresql)
    bash "$ROOT/scripts/pgtest.sh" start "$WORK/pg" >/dev/null
    bash "$ROOT/scripts/pgtest.sh" psql "$WORK/pg" postgres -c "CREATE DATABASE ctbsoak"
    URL=$(bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbsoak) ;;
  *) echo "soak: motor desconhecido: $ENGINE (sqlite ou postgresql)" >&2; exit 2 ;;
esac
PW="$WORK/admin.pw"
"$BIN/ctbserver" --database "$URL" --init-demo --force --password-file "$PW" >/dev/null
"$BIN/ctbserver" --database "$URL" --seed-bench --products 500 --suppliers 0 --customers 0 --branches 0 >/dev/null

PORT=""
start_server
mkdir -p "$WORK/journals"
for i in $(seq 1 "$CLIENTS"); do
  "$BIN/ctbsoak" client --port "$PORT" --password-file "$PW" --id "$i" --seconds "$SECONDS_RUN" \
    --journal "$WORK/journals/$i.journal" &
  CLIENT_PIDS+=($!)
done

kills=0
end=$(( $(date +%s) + SECONDS_RUN ))
while [ "$(date +%s)" -lt "$end" ]; do
  delay=$(( 500 + RANDOM % (KILL_EVERY > 500 ? KILL_EVERY - 500 : 1) ))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  [ "$(date +%s)" -lt "$end" ] || break
  kill -9 "$SRV_PID" 2>/dev/null || true
  wait "$SRV_PID" 2>/dev/null || true
  kills=$((kills + 1))
  start_server
done
for pid in "${CLIENT_PIDS[@]}"; do wait "$pid" || echo "soak: um cliente terminou com erro ($pid)" >&2; done
CLIENT_PIDS=()
stop_server

echo "soak $ENGINE: $CLIENTS clientes, ${SECONDS_RUN} s, servidor morto (kill -9) e reiniciado $kills vezes"
"$BIN/ctbsoak" verify --database "$URL" --journals "$WORK/journals"
