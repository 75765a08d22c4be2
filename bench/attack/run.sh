#!/usr/bin/env bash
# The attacks of docs/reliability.md ("Connections and frames"), each against a
# fresh ctbserver started under `ulimit -n 1024`, on a SQLite demo database
# seeded with --seed-bench (100,000 products). Prints what ctb_attack saw.
#   bash bench/attack/run.sh [BUILD] [SERVER]
#     BUILD   the build folder holding bin/ctb_attack (default build)
#     SERVER  the ctbserver to attack (default BUILD/bin/ctbserver), e.g. an
#             older build to compare with
#   environment: ATTACKS="baseline connections malformed partial hello deaf reopen idle argnulls argrows guess"
#                SERVER_ARGS="--write-timeout 5" (more options of the server attacked)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SERVER=${2:-$BUILD/bin/ctbserver}
ATTACK="$BUILD/bin/ctb_attack"
ATTACKS=${ATTACKS:-baseline connections malformed partial hello deaf}
for tool in "$SERVER" "$ATTACK"; do
  [ -x "$tool" ] || { echo "attack: $tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbattack.XXXXXX")
SRV_PID=""
stop_server() {
  if [ -n "$SRV_PID" ]; then
    kill "$SRV_PID" 2>/dev/null || true
    wait "$SRV_PID" 2>/dev/null || true
    SRV_PID=""
  fi
}
trap 'stop_server; rm -rf "$WORK"' EXIT INT TERM

URL="sqlite://$WORK/attack.db"
"$SERVER" --database "$URL" --init-demo --password-file "$WORK/admin.pw" >/dev/null
"$SERVER" --database "$URL" --seed-bench >/dev/null

# The attacker may open more descriptors than the server.
ulimit -n 8192

for attack in $ATTACKS; do
  case $attack in
    baseline)    args="baseline" ;;
    connections) args="connections 2000" ;;
    malformed)   args="malformed 10000" ;;
    partial)     args="partial 10 $((60 * 1024 * 1024))" ;;
    hello)       args="hello $((60 * 1024 * 1024))" ;;
    deaf)        args="deaf 100" ;;
    reopen)      args="reopen 124 60" ;;
    idle)        args="idle 130" ;;
    argnulls)    args="argnulls $((${ARG_MB:-32} * 1024 * 1024))" ;;
    argrows)     args="argrows $((${ARG_MB:-32} * 1024 * 1024))" ;;
    guess)       args="guess 200 30" ;;
    *) echo "attack: ataque desconhecido: $attack" >&2; exit 2 ;;
  esac
  rm -f "$WORK/out"
  ( ulimit -n 1024; exec "$SERVER" --database "$URL" --listen 127.0.0.1:0 ${SERVER_ARGS:-} ) >"$WORK/out" 2>"$WORK/log-$attack" &
  SRV_PID=$!
  port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/.*escutando em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "attack: o servidor não abriu a porta" >&2; cat "$WORK/log-$attack" >&2; exit 1; }
  echo "== $attack"
  "$ATTACK" --port "$port" --password-file "$WORK/admin.pw" --pid "$SRV_PID" $args || echo "(o servidor caiu)"
  echo "   linhas de log: $(wc -l <"$WORK/log-$attack"); $(grep -v 'escutando' "$WORK/log-$attack" | sort | uniq -c | sort -rn | head -3 | sed 's/^ */  /' | tr '\n' ';')"
  stop_server
done
