#!/usr/bin/env bash
# Demo run: makes the demo database once, starts ctbserver on a loopback port,
# opens ctbshell logged in as the demo administrator with the editor open.
# Closing the shell stops the server.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
RUN="$ROOT/run"
DB="$RUN/demo.db"
PASS="$RUN/admin.senha"
SETTINGS="$RUN/ctbshell.ini"
mkdir -p "$RUN"
chmod 700 "$RUN"

if [ ! -f "$DB" ]; then
  echo "Criando a base de demonstração em $DB ..."
  "$BIN/ctbserver" --database "sqlite://$DB" --init-demo --password-file "$PASS"
fi

LOG="$RUN/ctbserver.log"
coproc SERVER { exec "$BIN/ctbserver" --database "sqlite://$DB" --listen 127.0.0.1:0 2>"$LOG"; }
SRV_PID=$SERVER_PID # bash forgets the coproc's own variables once it ends
source "$ROOT/scripts/vnc.sh"
cleanup() {
  kill "$SRV_PID" 2>/dev/null || true
  wait "$SRV_PID" 2>/dev/null || true
  stop_vnc
}
trap cleanup EXIT INT TERM

PORT=""
while IFS= read -r -t 20 line <&"${SERVER[0]}"; do
  case "$line" in
    *"escutando em "*) PORT=${line##*:}; break ;;
  esac
done
if [ -z "$PORT" ]; then
  echo "O servidor não iniciou; veja $LOG" >&2
  exit 1
fi
echo "ctbserver escutando em 127.0.0.1:$PORT"

cat > "$SETTINGS" <<INI
[servidor]
host=127.0.0.1
porta=$PORT

[banco]
url=sqlite://$DB

[mascaras]
produto=99.999.99999
conta=9.9.9.99.9999

[filial]
atual=0001
vinculada=false
INI

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  VNC_PORT=${CTB_VNC_PORT:-5900}
  start_vnc "$VNC_PORT"
  echo "Sem tela: a janela do sistema é servida por VNC em 127.0.0.1:$VNC_PORT, somente para esta máquina."
  echo "Veja-a com um cliente VNC (por exemplo: vncviewer 127.0.0.1:$VNC_PORT); feche o sistema com Ctrl+C."
fi

"$BIN/ctbshell" --settings "$SETTINGS" --login admin --password-file "$PASS" --open-editor
