#!/usr/bin/env bash
# The backup and restore procedures of docs/server.md, run as the document
# writes them: each block after "<!-- procedure: NAME -->" is taken from the
# document and run with this throwaway setup in place of the service's (the
# state folder, the service's stop and start, the database host). On SQLite
# (default) or, with CTB_TEST_DATABASE_URL, on PostgreSQL: a copy taken while
# the server serves, a change after it, the restore; the change is gone, the
# demo data is back and the server serves again.
set -euo pipefail
ROOT=${CTB_SOURCE_DIR:?}
BIN=${CTB_BIN_DIR:?}
fail() { echo "FALHA: $*" >&2; exit 1; }
tmp=$(mktemp -d)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; rm -rf "$tmp"' EXIT

url=${CTB_TEST_DATABASE_URL:-sqlite://$tmp/ctb.db}
engine=sqlite
if [[ "$url" =~ ^postgresql://([^@]+)@([^:/]+):([0-9]+)/(.+)$ ]]; then
  engine=pg
  pguser=${BASH_REMATCH[1]} pghost=${BASH_REMATCH[2]} pgport=${BASH_REMATCH[3]} pgdb=${BASH_REMATCH[4]}
  [ "$pguser" = ctb ] || fail "the procedures are written for the role ctb, not $pguser"
fi

start_server() {
  # Emptied here, not by the child's redirection: the wait below must not
  # read the line of the server before.
  : >"$tmp/server.out"
  "$BIN/ctbserver" --database "$url" --listen 127.0.0.1:0 >>"$tmp/server.out" 2>>"$tmp/server.log" </dev/null &
  SERVER_PID=$!
  until grep -q "escutando em" "$tmp/server.out" 2>/dev/null; do
    kill -0 "$SERVER_PID" 2>/dev/null || fail "o servidor não iniciou: $(cat "$tmp/server.log")"
    sleep 0.1
  done
}
stop_server() {
  kill "$SERVER_PID"
  wait "$SERVER_PID" || fail "o servidor não terminou limpo"
  SERVER_PID=""
}

# The commands of the document's block NAME, with this setup in place of the service's.
procedure() {
  local text
  text=$(awk -v name="$1" '
    $0 == "<!-- procedure: " name " -->" { found = 1; next }
    found && $0 == "```sh" { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$ROOT/docs/server.md")
  [ -n "$text" ] || fail "docs/server.md não tem o procedimento $1"
  printf '%s\n' "$text" | sed \
    -e 's#runuser -u ctbserver -- ##' \
    -e "s#/var/lib/ctbserver#$tmp#g" \
    -e 's#install -m 0600 -o ctbserver -g ctbserver#install -m 0600#' \
    -e 's#^systemctl stop ctbserver#stop_server#' \
    -e 's#^systemctl start ctbserver#start_server#' \
    -e "s#-h dbhost#-h ${pghost:-} -p ${pgport:-}#" \
    -e "s#-d ctb #-d ${pgdb:-} #" \
    -e 's#ctb-2026-12-18#ctb-$(date +%F)#'
}
run_procedure() {
  local script
  script=$(procedure "$1")
  echo "== $1:"; printf '%s\n' "$script"
  # In this shell (the server it starts is its child), under set -e: a
  # failing command of the procedure fails the test.
  cd "$tmp"
  eval "$script"
}

operators() { "$BIN/ctbserver" --database "$url" --list-operators | awk 'NR > 1 { print $1 }' | sort | tr '\n' ' '; }

"$BIN/ctbserver" --database "$url" --init-demo --force --password-file "$tmp/admin.senha" >/dev/null
start_server
before=$(operators)
[ -n "$before" ] || fail "sem operadores na base de demonstração"

run_procedure "$engine-backup"

printf '%s\n' 'senha-do-operador-zeca' >"$tmp/zeca.senha"
chmod 600 "$tmp/zeca.senha"
"$BIN/ctbserver" --database "$url" --add-operator zeca --group 02 --password-file "$tmp/zeca.senha" >/dev/null
[[ "$(operators)" == *zeca* ]] || fail "o operador zeca não foi criado"

run_procedure "$engine-restore"

[ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" || fail "o servidor não serve depois da restauração"
after=$(operators)
[ "$after" = "$before" ] || fail "operadores depois da restauração: $after (antes: $before)"
stop_server
echo "ok: cópia e restauração de docs/server.md ($engine)"
