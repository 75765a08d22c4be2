#!/usr/bin/env bash
# kill -9 of ctbserver in the middle of a large save, many times in a row (not
# part of the suite): each round one client saves every product's inbound
# account in one call (KILLSAVE_PRODUCTS products), and the server is killed
# at a random moment between the call being sent and the time an uncut save
# takes. Afterwards all products hold the old account and the audit trail is
# unchanged, or all hold the new one with one audit row each; SQLite's
# integrity check says "ok". Prints a summary per engine; exit 1 on any fault.
#
#   bash scripts/killsave.sh [BUILD]
#   environment: KILLSAVE_SQLITE=100 KILLSAVE_PG=20 KILLSAVE_PRODUCTS=20000
#                KILLSAVE_ENGINES="sqlite postgresql"
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
PRODUCTS=${KILLSAVE_PRODUCTS:-20000}
ENGINES=${KILLSAVE_ENGINES:-sqlite postgresql}

for tool in ctbserver ctbsoak; do
  [ -x "$BIN/$tool" ] || { echo "killsave: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbkill.XXXXXX")
SRV_PID=""
stop_server() {
  if [ -n "$SRV_PID" ]; then
    kill -9 "$SRV_PID" 2>/dev/null || true
    wait "$SRV_PID" 2>/dev/null || true
    SRV_PID=""
  fi
}
cleanup() {
  stop_server
  [ -f "$WORK/pg/dir" ] && bash "$ROOT/scripts/pgtest.sh" stop "$WORK/pg" || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

now_ms() { date +%s%3N; }

# Starts ctbserver on a free loopback port; sets SRV_PID and PORT.
start_server() {
  local url=$1 tries=0
  : >"$WORK/server.out"
  "$BIN/ctbserver" --database "$url" --listen 127.0.0.1:0 >"$WORK/server.out" 2>>"$WORK/server.err" &
  SRV_PID=$!
  PORT=""
  while [ -z "$PORT" ]; do
    PORT=$(sed -n 's/.*escutando em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.out")
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { cat "$WORK/server.err" >&2; echo "killsave: o servidor não iniciou." >&2; exit 1; }
    [ -n "$PORT" ] || sleep 0.05
  done
}

# Runs a save in the background; sets SAVE_PID. Its output goes to $WORK/save.out.
start_save() {
  : >"$WORK/save.out"
  "$BIN/ctbsoak" bigsave --port "$PORT" --password-file "$PW" --account "$1" >"$WORK/save.out" 2>&1 &
  SAVE_PID=$!
  while ! grep -q enviado "$WORK/save.out"; do
    kill -0 "$SAVE_PID" 2>/dev/null || { cat "$WORK/save.out" >&2; echo "killsave: o cliente falhou." >&2; exit 1; }
    sleep 0.01
  done
}

state() { "$BIN/ctbsoak" state --database "$URL"; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

run_engine() {
  local label=$1 rounds=$2 accounts a b before after value audit target t0 took delay all=0 none=0 bad=0 i
  PW="$WORK/admin-$label.pw"
  "$BIN/ctbserver" --database "$URL" --init-demo --force --password-file "$PW" >/dev/null
  "$BIN/ctbserver" --database "$URL" --seed-bench --products "$PRODUCTS" --suppliers 0 --customers 0 --branches 0 >/dev/null
  accounts=$("$BIN/ctbsoak" state --database "$URL" --accounts)
  a=${accounts% *}; b=${accounts#* }
  # One save that is not cut: the time it takes bounds the moments of the kills.
  start_server "$URL"
  start_save "$a"
  t0=$(now_ms)
  wait "$SAVE_PID" || true
  took=$(( $(now_ms) - t0 ))
  grep -qx ok "$WORK/save.out" || { cat "$WORK/save.out" >&2; echo "killsave: a gravação de referência falhou." >&2; exit 1; }
  stop_server
  after=$(state)
  for i in $(seq 1 "$rounds"); do
    before=$after
    value=$(field valor "$before"); audit=$(field auditoria "$before")
    if [ "$value" = "$a" ]; then target=$b; else target=$a; fi
    start_server "$URL"
    start_save "$target"
    # Up to a quarter past the uncut time: some kills land after the commit.
    delay=$(( RANDOM % (took + took / 4 + 1) ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -9 "$SRV_PID" 2>/dev/null || true
    wait "$SRV_PID" 2>/dev/null || true
    SRV_PID=""
    wait "$SAVE_PID" 2>/dev/null || true
    after=$(state)
    if [ "$(field integridade "$after")" != ok ] && [ "$(field integridade "$after")" != n/a ]; then
      bad=$((bad + 1)); echo "killsave: rodada $i: integridade $(field integridade "$after")" >&2
    elif [ "$(field valor "$after")" = "$value" ] && [ "$(field auditoria "$after")" = "$audit" ]; then
      none=$((none + 1))
    elif [ "$(field valor "$after")" = "$target" ] && [ "$(field auditoria "$after")" = $((audit + $(field produtos "$after"))) ]; then
      all=$((all + 1))
    else
      bad=$((bad + 1)); echo "killsave: rodada $i: gravação parcial: antes $before, depois $after" >&2
    fi
  done
  printf 'killsave %-10s rodadas=%d produtos=%s gravação_inteira_ms=%d tudo=%d nada=%d parcial_ou_corrompido=%d\n' \
    "$label" "$rounds" "$PRODUCTS" "$took" "$all" "$none" "$bad"
  FAULTS=$((FAULTS + bad))
}

FAULTS=0
for engine in $ENGINES; do
  case $engine in
    sqlite)
      URL="sqlite://$WORK/kill.db"
      run_engine SQLite "${KILLSAVE_SQLITE:-100}" ;;
    postgresql)
      bash "$ROOT/scripts/pgtest.sh" start "$WORK/pg" >/dev/null
      bash "$ROOT/scripts/pgtest.sh" psql "$WORK/pg" postgres -c "CREATE DATABASE ctbkill"
      URL=$(bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbkill)
      run_engine PostgreSQL "${KILLSAVE_PG:-20}" ;;
    *) echo "killsave: motor desconhecido: $engine" >&2; exit 2 ;;
  esac
done
[ "$FAULTS" = 0 ]
