#!/usr/bin/env bash
# make bench: seeds a benchmark database with ctbserver itself, on SQLite and on a
# throwaway PostgreSQL cluster, serves it on a loopback port and prints the
# figures of bench_server (each a ratio to its anchor, measured side by side),
# then the client dataset's own figures. On the engines of BENCH_LARGEST it also
# seeds a second database of 5,000,000 products and loads them ("maior tabela
# que carrega"). Everything it makes lives in a temporary folder removed at the
# end. See docs/bench.md.
#   bash scripts/bench.sh [BUILD]      environment: BENCH_ENGINES="sqlite postgresql"
#                                                   BENCH_LARGEST="sqlite postgresql" BENCH_LARGEST_PRODUCTS=5000000
#                                                   BENCH_AUDIT_ROWS=1000000
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
ENGINES=${BENCH_ENGINES:-sqlite postgresql}
# Seeding 5,000,000 products takes about 20 s on SQLite, about 55 s on PostgreSQL.
LARGEST=${BENCH_LARGEST:-sqlite postgresql}
LARGEST_PRODUCTS=${BENCH_LARGEST_PRODUCTS:-5000000}
# The audit rows SetProduto's second figure adds before saving again.
AUDIT_ROWS=${BENCH_AUDIT_ROWS:-1000000}
DB_PID=0 # PostgreSQL's postmaster while its figures run, for their CPU seconds

for tool in ctbserver bench_server bench_dataset bench_search; do
  [ -x "$BIN/$tool" ] || { echo "bench: $BIN/$tool não existe; rode make build." >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ctbbench.XXXXXX")
BENCH_NAME=bench
# shellcheck source=bench-servers.sh
source "$ROOT/scripts/bench-servers.sh"
cleanup() {
  stop_servers
  [ -f "$WORK/pg/dir" ] && bash "$ROOT/scripts/pgtest.sh" stop "$WORK/pg" || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

seconds() { date +%s.%N; }

# The largest table: a second database at BIG_URL of LARGEST_PRODUCTS
# products, and the usual one at URL (password file PW), each served by a
# fresh server that serves nothing else; bench_server loads both, each into a
# fresh client process, and reads both servers' peaks.
bench_largest() {
  local label=$1 url=$2 pw=$3 big_url=$4 t0 t1 big_port big_pid
  local big_pw="$WORK/admin-big-$label.pw"
  "$BIN/ctbserver" --database "$big_url" --init-demo --force --password-file "$big_pw" >/dev/null
  t0=$(seconds)
  "$BIN/ctbserver" --database "$big_url" --seed-bench --products "$LARGEST_PRODUCTS" --suppliers 10 --customers 10 \
    --branches 1 >/dev/null
  t1=$(seconds)
  printf 'bench: %s: --seed-bench --products %s: %.1f s\n' "$label" "$LARGEST_PRODUCTS" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  start_background_server "$big_url" "$WORK/server-big-$label"
  big_port=$BG_PORT big_pid=$BG_PID
  start_background_server "$url" "$WORK/server-small-$label"
  "$BIN/bench_server" --largest --port "$big_port" --password-file "$big_pw" --server-pid "$big_pid" \
    --small-port "$BG_PORT" --small-password-file "$pw" --small-server-pid "$BG_PID" | sed "s/^bench: /bench: $label: /"
  stop_servers
}

# A copy of the seeded database at URL (no server has it open), for the aged
# save of figure 2; prints the copy's URL.
copy_database() {
  local url=$1 file
  case "$url" in
    sqlite://*)
      file=${url#sqlite://}
      cp "$file" "$WORK/aged.db"
      if [ -f "$file-wal" ]; then cp "$file-wal" "$WORK/aged.db-wal"; fi
      echo "sqlite://$WORK/aged.db" ;;
    *)
      bash "$ROOT/scripts/pgtest.sh" psql "$WORK/pg" postgres -q -c "CREATE DATABASE ctbaged TEMPLATE ctbbench" >/dev/null
      bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbaged ;;
  esac
}

# Makes and seeds the database at URL, serves it, runs bench_server against it;
# then, when BIG_URL is given, the largest table beside it. The aged save of
# figure 2 runs against a copy of the seeded database given AUDIT_ROWS more
# audit rows, served by a second server, its saves alternated with the fresh
# database's.
bench_engine() {
  local label=$1 url=$2 big_url=${3:-} t0 t1 aged_url aged_args=()
  local pw="$WORK/admin-$label.pw"
  "$BIN/ctbserver" --database "$url" --init-demo --force --password-file "$pw" >/dev/null
  t0=$(seconds)
  "$BIN/ctbserver" --database "$url" --seed-bench >/dev/null
  t1=$(seconds)
  printf 'bench: %s: --seed-bench (100000 produtos, 20000 fornecedores, 20000 clientes, 200 filiais): %.1f s\n' \
    "$label" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  if [ "$AUDIT_ROWS" -gt 0 ]; then
    aged_url=$(copy_database "$url")
    "$BIN/bench_server" --age-audit "$AUDIT_ROWS" --database "$aged_url" | sed "s/^bench: /bench: $label: /"
    start_background_server "$aged_url" "$WORK/server-aged-$label"
    aged_args=(--aged-port "$BG_PORT")
  fi
  start_background_server "$url" "$WORK/server-$label"
  "$BIN/bench_server" --database "$url" --port "$BG_PORT" --password-file "$pw" --server-pid "$BG_PID" \
    --database-pid "$DB_PID" --audit-rows "$AUDIT_ROWS" "${aged_args[@]}" |
    sed "s/^bench: /bench: $label: /"
  stop_servers
  [ -z "$big_url" ] || bench_largest "$label" "$url" "$pw" "$big_url"
}

wants_largest() { case " $LARGEST " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

for engine in $ENGINES; do
  case "$engine" in
    sqlite)
      big=""
      wants_largest sqlite && big="sqlite://$WORK/big.db"
      bench_engine SQLite "sqlite://$WORK/bench.db" "$big" ;;
    postgresql)
      # Every write figure commits durably, as a production cluster does: the
      # test suite's cluster leaves flushing off.
      bash "$ROOT/scripts/pgtest.sh" start "$WORK/pg" -c fsync=on -c synchronous_commit=on -c full_page_writes=on >/dev/null
      bash "$ROOT/scripts/pgtest.sh" run "$WORK/pg" ctbbench -- true
      big=""
      if wants_largest postgresql; then
        bash "$ROOT/scripts/pgtest.sh" run "$WORK/pg" ctbbig -- true
        big=$(bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbbig)
      fi
      printf 'bench: PostgreSQL: %s (cada COMMIT gravado em disco)\n' \
        "$(bash "$ROOT/scripts/pgtest.sh" psql "$WORK/pg" ctbbench -At -c "SELECT string_agg(name || '=' || setting, ' ' ORDER BY name)
           FROM pg_settings WHERE name IN ('fsync', 'synchronous_commit', 'full_page_writes')")"
      DB_PID=$(bash "$ROOT/scripts/pgtest.sh" pid "$WORK/pg")
      bench_engine PostgreSQL "$(bash "$ROOT/scripts/pgtest.sh" url "$WORK/pg" ctbbench)" "$big"
      DB_PID=0
      bash "$ROOT/scripts/pgtest.sh" stop "$WORK/pg" ;;
    *) echo "bench: motor desconhecido: $engine" >&2; exit 2 ;;
  esac
done

echo "bench: conjunto de dados do cliente (bench_dataset):"
"$BIN/bench_dataset" | sed 's/^/bench:   /'
echo "bench: pesquisa de registros (bench_search):"
QT_QPA_PLATFORM=offscreen "$BIN/bench_search" | sed 's/^/bench:   /'

# The worklist's filter and the change history (bench_worklist, docs/bench.md):
# the bench seed with one product account and the suppliers' and customers'
# accounts emptied, so that some 140,000 records are pending.
if [ -x "$BIN/bench_worklist" ]; then
  echo "bench: pendências e histórico de alterações (bench_worklist):"
  WL_DB="$WORK/worklist.db"
  "$BIN/ctbserver" --database "sqlite://$WL_DB" --init-demo --force --password-file "$WORK/admin-worklist.pw" >/dev/null
  "$BIN/ctbserver" --database "sqlite://$WL_DB" --seed-bench >/dev/null
  sqlite3 "$WL_DB" "UPDATE PRODUTO SET CDCTBLCPROPR = NULL WHERE NMPRODUTO LIKE 'Produto de benchmark%';
    UPDATE FORNECEDOR SET CDCONTCTBL = NULL WHERE NMRAZSOCFORN LIKE 'Fornecedor de benchmark%';
    UPDATE CLIENTE SET CDCONTCTBL = NULL WHERE NMRAZSOCCLIE LIKE 'Cliente de benchmark%';"
  start_background_server "sqlite://$WL_DB" "$WORK/server-worklist"
  QT_QPA_PLATFORM=offscreen "$BIN/bench_worklist" --port "$BG_PORT" --password-file "$WORK/admin-worklist.pw" \
    --database "$WL_DB" | sed 's/^/bench:   /'
  stop_servers
fi
