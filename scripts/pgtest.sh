#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the test suite and the benchmarks.
#
#   pgtest.sh start STATE [-c name=value ...]  initdb in a new temporary folder, server on a
#                                              free loopback port (and a socket in that folder)
#   pgtest.sh stop STATE                       stops the cluster and removes its folder
#   pgtest.sh restart STATE                    stops the cluster (its connections are cut) and
#                                              starts it again on the same port and folder
#   pgtest.sh pause STATE                      stops the cluster, keeping its folder and port
#   pgtest.sh resume STATE                     starts a paused cluster again
#   pgtest.sh log STATE                        prints the path of the cluster's log file
#   pgtest.sh pid STATE                        prints the pid of the cluster's postmaster
#   pgtest.sh run STATE DBNAME -- CMD ARGS...  (re)creates database DBNAME, then runs CMD with
#                                              CTB_TEST_DATABASE_URL pointing at it
#   pgtest.sh url STATE DBNAME                 prints postgresql://ctb@127.0.0.1:PORT/DBNAME
#   pgtest.sh psql STATE DBNAME [ARGS...]      psql on that database
#
# STATE is a folder that remembers where the cluster lives (its temporary folder and
# port); starting again over the same STATE first stops a cluster left by a run that
# died. The cluster's superuser is "ctb" with trust authentication on loopback only.
# It does not flush to disk (fsync, synchronous_commit and full_page_writes off): the
# suite needs no durability from it. Whoever needs durable commits says so with
# -c (scripts/bench.sh does, for every figure it prints).
# initdb refuses to run as root, so as root every server program runs as "postgres".
set -euo pipefail

die() { echo "pgtest: $*" >&2; exit 1; }

find_bin() {
  local name=$1 dir
  if [ -n "${PGBIN:-}" ] && [ -x "$PGBIN/$name" ]; then echo "$PGBIN/$name"; return 0; fi
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -Vr); do
    [ -x "$dir/$name" ] && { echo "$dir/$name"; return 0; }
  done
  command -v "$name" 2>/dev/null && return 0
  return 1
}

need_bin() {
  find_bin "$1" || die "PostgreSQL não encontrado ($1); instale-o com scripts/install-deps.sh (pacotes postgresql e postgresql-client)."
}

# Runs a server program as the cluster's owner.
as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

state_value() { [ -f "$1/$2" ] && cat "$1/$2"; }

cmd_stop() {
  local state=$1 dir
  dir=$(state_value "$state" dir || true)
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$(need_bin pg_ctl)" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_owner "$(need_bin pg_ctl)" -D "$dir/data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
  fi
  [ -n "$dir" ] && case "$dir" in */ctbpg.*) rm -rf "$dir" ;; esac
  rm -f "$state/dir" "$state/port" "$state/opts"
}

cmd_start() {
  local state=$1; shift
  local initdb pg_ctl dir port tries=0 opts
  initdb=$(need_bin initdb)
  pg_ctl=$(need_bin pg_ctl)
  need_bin psql >/dev/null
  mkdir -p "$state"
  cmd_stop "$state"
  dir=$(mktemp -d "${TMPDIR:-/tmp}/ctbpg.XXXXXX")
  echo "$dir" >"$state/dir"
  if [ "$(id -u)" = 0 ]; then
    id postgres >/dev/null 2>&1 || die "o usuário postgres não existe; instale o pacote postgresql."
    chown postgres "$dir"
  fi
  as_owner "$initdb" -D "$dir/data" -U ctb --auth=trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
    die "initdb falhou: $(tail -5 "$dir/initdb.log")"
  # Extra settings (-c name=value) go to the server after ours.
  opts="-c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  while [ $# -gt 0 ]; do
    [ "$1" = -c ] && [ $# -ge 2 ] || die "opção inválida: $1 (use -c nome=valor)"
    opts="$opts -c $2"; shift 2
  done
  while :; do
    port=$(( 20000 + RANDOM % 40000 ))
    port_in_use "$port" && continue
    if as_owner "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
         -o "-p $port -k $dir $opts" start >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    [ $tries -lt 5 ] || { cat "$dir/server.log" >&2 2>/dev/null || true; die "o servidor PostgreSQL não iniciou."; }
  done
  echo "$port" >"$state/port"
  echo "$opts" >"$state/opts"
  echo "pgtest: PostgreSQL em 127.0.0.1:$port ($dir)"
}

cmd_restart() {
  local state=$1 dir
  dir=$(state_value "$state" dir || true)
  [ -n "$dir" ] && [ -d "$dir/data" ] || die "nenhum cluster iniciado em $state (pgtest.sh start $state)."
  # The options of the first start are kept by the server (postmaster.opts); the log file is not.
  as_owner "$(need_bin pg_ctl)" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null ||
    die "o servidor PostgreSQL não reiniciou."
}

cmd_pause() {
  local dir
  dir=$(state_value "$1" dir || true)
  [ -n "$dir" ] && [ -d "$dir/data" ] || die "nenhum cluster iniciado em $1 (pgtest.sh start $1)."
  as_owner "$(need_bin pg_ctl)" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || die "o servidor PostgreSQL não parou."
}

cmd_resume() {
  local dir port
  dir=$(state_value "$1" dir || true)
  port=$(state_value "$1" port || true)
  [ -n "$dir" ] && [ -n "$port" ] || die "nenhum cluster iniciado em $1 (pgtest.sh start $1)."
  as_owner "$(need_bin pg_ctl)" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir $(state_value "$1" opts)" start >/dev/null || die "o servidor PostgreSQL não voltou."
}

cluster_port() {
  local port
  port=$(state_value "$1" port || true)
  [ -n "$port" ] || die "nenhum cluster iniciado em $1 (pgtest.sh start $1)."
  echo "$port"
}

valid_dbname() { [[ $1 =~ ^[a-z_][a-z0-9_]{0,62}$ ]] || die "nome de banco inválido: $1"; }

pg_psql() {
  local PGOPTIONS="-c client_min_messages=warning"; export PGOPTIONS
  local port=$1 db=$2; shift 2
  "$(need_bin psql)" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U ctb -d "$db" "$@"
}

cmd_run() {
  local state=$1 db=$2 port
  shift 2
  [ "${1:-}" = -- ] && shift
  [ $# -gt 0 ] || die "falta o comando a executar."
  valid_dbname "$db"
  port=$(cluster_port "$state")
  pg_psql "$port" postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db"
  export CTB_TEST_DATABASE_URL="postgresql://ctb@127.0.0.1:$port/$db"
  exec "$@"
}

case "${1:-}" in
  start) [ $# -ge 2 ] || die "uso: pgtest.sh start STATE"; state=$2; shift 2; cmd_start "$state" "$@" ;;
  stop)  [ $# -eq 2 ] || die "uso: pgtest.sh stop STATE"; cmd_stop "$2" ;;
  pause) [ $# -eq 2 ] || die "uso: pgtest.sh pause STATE"; cmd_pause "$2" ;;
  resume) [ $# -eq 2 ] || die "uso: pgtest.sh resume STATE"; cmd_resume "$2" ;;
  restart) [ $# -eq 2 ] || die "uso: pgtest.sh restart STATE"; cmd_restart "$2" ;;
  log)   [ $# -eq 2 ] || die "uso: pgtest.sh log STATE"; dir=$(state_value "$2" dir || true)
         [ -n "$dir" ] || die "nenhum cluster iniciado em $2."; echo "$dir/server.log" ;;
  pid)   [ $# -eq 2 ] || die "uso: pgtest.sh pid STATE"; dir=$(state_value "$2" dir || true)
         [ -n "$dir" ] && [ -f "$dir/data/postmaster.pid" ] || die "nenhum cluster em execução em $2."
         head -1 "$dir/data/postmaster.pid" ;;
  run)   [ $# -ge 4 ] || die "uso: pgtest.sh run STATE DBNAME -- CMD..."; state=$2; db=$3; shift 3; cmd_run "$state" "$db" "$@" ;;
  url)   [ $# -eq 3 ] || die "uso: pgtest.sh url STATE DBNAME"; valid_dbname "$3"
         echo "postgresql://ctb@127.0.0.1:$(cluster_port "$2")/$3" ;;
  psql)  [ $# -ge 3 ] || die "uso: pgtest.sh psql STATE DBNAME [ARGS...]"; state=$2; db=$3; shift 3
         valid_dbname "$db"; pg_psql "$(cluster_port "$state")" "$db" "$@" ;;
  *) die "uso: pgtest.sh start|stop|restart|pause|resume|log|pid|run|url|psql STATE ..." ;;
esac
