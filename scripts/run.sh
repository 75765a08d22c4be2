#!/usr/bin/env bash
# Demo run: makes the demo database once, starts ctbserver on a loopback port,
# opens ctbshell logged in as the demo administrator with the editor open.
# Closing the shell, or Ctrl+C, stops everything it started and exits 0.
# CTB_VNC_PORT: the VNC port without a display (default 5900);
# CTB_RUN_DIR: where the demo files go (default run/ of the clone).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in
  /*) BIN="$BUILD/bin" ;;
  *) BIN="$ROOT/$BUILD/bin" ;;
esac
RUN=${CTB_RUN_DIR:-$ROOT/run}
DB="$RUN/demo.db"
PASS="$RUN/admin.senha"
VNC_PASS="$RUN/vnc.senha"
SETTINGS="$RUN/ctbshell.ini"
source "$ROOT/scripts/vnc.sh"

# Without a display the shell goes to a VNC screen: its port is checked
# before anything starts, so a taken port stops nothing half made.
HEADLESS=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  HEADLESS=1
  VNC_PORT=${CTB_VNC_PORT:-5900}
  if ! [[ "$VNC_PORT" =~ ^[0-9]+$ ]] || [ "$VNC_PORT" -lt 1 ] || [ "$VNC_PORT" -gt 65535 ]; then
    echo "CTB_VNC_PORT deve ser um número de porta entre 1 e 65535 (recebido: $VNC_PORT)." >&2
    exit 2
  fi
  if ! vnc_port_free "$VNC_PORT"; then
    echo "A porta $VNC_PORT da tela VNC já está em uso; nada foi iniciado." >&2
    echo "Escolha outra porta com CTB_VNC_PORT, por exemplo: CTB_VNC_PORT=$((VNC_PORT % 65535 + 1)) make run" >&2
    exit 1
  fi
fi

mkdir -p "$RUN"
chmod 700 "$RUN"

if [ ! -f "$DB" ]; then
  echo "Criando a base de demonstração em $DB ..."
  "$BIN/ctbserver" --database "sqlite://$DB" --init-demo --password-file "$PASS"
fi

SRV_PID=""
SHELL_PID=""
stop_all() {
  trap - INT TERM
  local pid
  for pid in $SHELL_PID $SRV_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SHELL_PID=""
  SRV_PID=""
  stop_vnc
}
interrupted() {
  echo
  echo "Interrompido: encerrando o sistema, o servidor e a tela."
  stop_all
  exit 0
}
trap stop_all EXIT
trap interrupted INT TERM

LOG="$RUN/ctbserver.log"
# Its own session (Ctrl+C reaches this script, which stops it after the
# shell); it ends by itself if this script is killed (its stdin closes).
coproc SERVER { exec setsid "$BIN/ctbserver" --database "sqlite://$DB" --listen 127.0.0.1:0 --exit-with-stdin 2>"$LOG"; }
SRV_PID=$SERVER_PID # bash forgets the coproc's own variables once it ends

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

if [ -n "$HEADLESS" ]; then
  make_vnc_password "$VNC_PASS"
  start_vnc "$VNC_PORT" "$VNC_PASS"
  echo "Sem tela: a janela do sistema é servida por VNC em 127.0.0.1:$VNC_PORT, somente para esta máquina,"
  echo "com a senha gerada em $VNC_PASS (legível só por você). Veja-a com:"
  echo "  vncviewer -passwd $VNC_PASS 127.0.0.1:$VNC_PORT"
  echo "Feche o sistema pela janela ou com Ctrl+C."
fi

setsid "$BIN/ctbshell" --settings "$SETTINGS" --login admin --password-file "$PASS" --open-editor </dev/null &
SHELL_PID=$!
set +e
wait "$SHELL_PID"
code=$?
set -e
SHELL_PID=""
exit "$code"
