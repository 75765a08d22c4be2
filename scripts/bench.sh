#!/usr/bin/env bash
# make bench: seeds a benchmark database with ctbserver itself, on SQLite and on a
# throwaway PostgreSQL cluster, serves it on a loopback port and prints the
# figures of bench_server (each a ratio to its anchor, measured side by side),
# then the client dataset's own figures. Everything it makes lives in a
# temporary folder removed at the end. See docs/bench.md.
#   bash scripts/bench.sh [BUILD]      environment: BENCH_ENGINES="sqlite postgresql"
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
ENGINES=${BENCH_ENGINES:-sqlite postgresql}

for tool in ctbserver bench_server bench_dataset bench_search; do
  [ -x "$BIN/$tool" ] || { echo "bench: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbbench.XXXXXX")
SRV_PID=""
stop_server() {
  if [ -n "$SRV_PID" ]; then
    kill "$SRV_PID" 2>/dev/null || true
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

seconds() { date +%s.%N; }

# Makes and seeds the database at URL, serves it, runs bench_server against it.
bench_engine() {
  local label=$1 url=$2 t0 t1 port="" line
  local pw="$WORK/admin-$label.pw"
  "$BIN/ctbserver" --database "$url" --init-demo --force --password-file "$pw" >/dev/null
  t0=$(seconds)
  "$BIN/ctbserver" --database "$url" --seed-bench >/dev/null
  t1=$(seconds)
  printf 'bench: %s: --seed-bench (100000 produtos, 20000 fornecedores, 20000 clientes, 200 filiais): %.1f s\n' \
    "$label" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  # The server ends with this script: its stdin is the coprocess pipe.
  coproc SERVER { exec "$BIN/ctbserver" --database "$url" --listen 127.0.0.1:0 --exit-with-stdin 2>"$WORK/server-$label.log"; }
  SRV_PID=$SERVER_PID
  while IFS= read -r -t 30 line <&"${SERVER[0]}"; do
    case "$line" in *"escutando em "*) port=${line##*:}; break ;; esac
  done
  [ -n "$port" ] || { cat "$WORK/server-$label.log" >&2; echo "bench: o servidor não iniciou." >&2; exit 1; }
  "$BIN/bench_server" --database "$url" --port "$port" --password-file "$pw" | sed "s/^bench: /bench: $label: /"
  stop_server
}

for engine in $ENGINES; do
  case "$engine" in
    sqlite)
      bench_engine SQLite "sqlite://$WORK/bench.db" ;;
    postgresql)
      bash "$ROOT/scripts/pgtest.sh" start "$WORK/pg" >/dev/null
      bash "$ROOT/scripts/pgtest.sh" run "$WORK/pg" ctbbench -- true
      bench_engine PostgreSQL "$(bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbbench)"
      bash "$ROOT/scripts/pgtest.sh" stop "$WORK/pg" ;;
    *) echo "bench: motor desconhecido: $engine" >&2; exit 2 ;;
  esac
done

echo "bench: conjunto de dados do cliente (bench_dataset):"
"$BIN/bench_dataset" | sed 's/^/bench:   /'
echo "bench: pesquisa de registros (bench_search):"
QT_QPA_PLATFORM=offscreen "$BIN/bench_search" | sed 's/^/bench:   /'
