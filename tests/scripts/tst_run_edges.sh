#!/usr/bin/env bash
# `make run` without a display (scripts/run.sh), as a person at a terminal
# meets it: a VNC port already taken is refused before anything starts, in
# Portuguese, naming CTB_VNC_PORT; started, the shell's window is up under a
# window manager on the password-protected screen; Ctrl+C (SIGINT to the
# whole foreground group, as the terminal sends it) and closing the shell's
# window each end the script with 0 and leave no process it started.
set -euo pipefail
ROOT=${CTB_SOURCE_DIR:?}
BUILD=${CTB_BUILD_DIR:?}
HERE=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FALHA: $*" >&2; [ -f "${log:-}" ] && cat "$log" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
tmp=$(mktemp -d)
export CTB_RUN_DIR="$tmp/run"
holder=""
runner=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  # run.sh stops what it started on TERM (its group may not exist yet).
  [ -n "$runner" ] && { kill -TERM -- "-$runner" 2>/dev/null || kill -TERM "$runner" 2>/dev/null; }
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# 1. The port taken: refused at once, nothing made.
port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); print("ok", flush=True); time.sleep(600)' "$port" >"$tmp/holder" &
holder=$!
until grep -q ok "$tmp/holder" 2>/dev/null; do kill -0 "$holder" || fail "porta não ocupada"; sleep 0.1; done
log="$tmp/taken.log"
set +e
CTB_VNC_PORT=$port bash "$ROOT/scripts/run.sh" "$BUILD" >"$log" 2>&1
code=$?
set -e
[ "$code" = 1 ] || fail "porta ocupada: saída $code"
grep -qx "A porta $port da tela VNC já está em uso; nada foi iniciado." "$log" || fail "sem a recusa da porta"
grep -q "Escolha outra porta com CTB_VNC_PORT" "$log" || fail "a recusa não diz CTB_VNC_PORT"
[ ! -e "$CTB_RUN_DIR/demo.db" ] || fail "a base foi criada com a porta ocupada"
kill "$holder"; wait "$holder" 2>/dev/null || true; holder=""

# Starts run.sh as typed at a terminal and waits for the shell's main window;
# sets runner (its pid and group) and display, and lists what it started in started.
start_run() {
  log="$tmp/$1.log"
  port=$(free_port)
  CTB_VNC_PORT=$port python3 "$HERE/foreground.py" bash "$ROOT/scripts/run.sh" "$BUILD" >"$log" 2>&1 &
  runner=$!
  display=""
  for _ in $(seq 1 1200); do
    kill -0 "$runner" 2>/dev/null || fail "run.sh terminou antes da janela"
    display=$(ps -o args= --ppid "$runner" | sed -n 's/^Xtigervnc :\([0-9]*\) .*/\1/p' || true)
    if [ -n "$display" ] && DISPLAY=":$display" wmctrl -l 2>/dev/null | grep -q "Sistema de Gestão - Contabilidade"; then
      break
    fi
    sleep 0.1
  done
  DISPLAY=":$display" wmctrl -l 2>/dev/null | grep -q "Sistema de Gestão - Contabilidade" || fail "a janela do sistema não apareceu"
  started=$(ps -o pid= --ppid "$runner")
  for name in ctbserver ctbshell Xtigervnc openbox; do
    ps -o comm= -p "$(echo $started | tr ' ' ,)" | grep -q "^$name" || fail "$name não foi iniciado"
  done
}

# run.sh ended with 0 and nothing it started is left.
ended_cleanly() {
  set +e
  wait "$runner"
  code=$?
  set -e
  runner=""
  [ "$code" = 0 ] || fail "$1: saída $code"
  for pid in $started; do
    ! kill -0 "$pid" 2>/dev/null || fail "$1: ficou o processo $(ps -o args= -p "$pid")"
  done
  ! grep -q "X11 connection broke\|Reinstalling the application" "$log" || fail "$1: erro da tela"
}

# 2. Ctrl+C.
start_run ctrlc
grep -q "vncviewer -passwd $CTB_RUN_DIR/vnc.senha 127.0.0.1:$port" "$log" || fail "sem o comando do visualizador"
[ "$(stat -c %a "$CTB_RUN_DIR/vnc.senha")" = 600 ] || fail "senha da tela com modo $(stat -c %a "$CTB_RUN_DIR/vnc.senha")"
case "$(python3 "$HERE/rfb.py" none 127.0.0.1 "$port")" in refused:*) ;; *) fail "tela aceita sem senha" ;; esac
DISPLAY=":$display" wmctrl -m | grep -q "^Name: Openbox" || fail "sem gerenciador de janelas"
kill -INT -- "-$runner"
ended_cleanly "Ctrl+C"
grep -q "Interrompido: encerrando o sistema, o servidor e a tela." "$log" || fail "Ctrl+C sem aviso"

# 3. Closing the shell's window, as its close button does.
start_run close
DISPLAY=":$display" wmctrl -c "Sistema de Gestão - Contabilidade"
ended_cleanly "janela fechada"
echo "ok: porta ocupada recusada; Ctrl+C e o fechamento da janela encerram tudo com 0"
