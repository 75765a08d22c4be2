#!/usr/bin/env bash
# A virtual display served over VNC on the loopback interface only (a VNC
# client on this machine, or a tunnel, sees it; nobody on the network does),
# behind a VNC password, with a small window manager so that focus comes back
# after a dialog and the keyboard shortcuts behave as on a desktop.
# Sourced: vnc_port_free PORT tells whether the port is free;
# make_vnc_password FILE writes a new random password into FILE (mode 0600,
# in the form VNC viewers read with -passwd; never printed);
# start_vnc PORT FILE starts the display with that password and exports
# DISPLAY; stop_vnc ends it.
# Run: `vnc.sh PORT FILE` makes the password, serves until killed (used by the tests).

VNC_PID=""
WM_PID=""

vnc_port_free() {
  ! ss -ltnH "sport = :$1" | grep -q .
}

make_vnc_password() {
  local file=$1 password
  # The VNC password is at most 8 characters; 62^8 choices, on loopback only.
  password=$(head -c 64 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')
  password=${password:0:8}
  (umask 077 && rm -f "$file.novo" && printf '%s' "$password" | vncpasswd -f >"$file.novo") || return 1
  password=""
  mv -f "$file.novo" "$file"
}

start_vnc() {
  local port=$1 passfile=$2 display
  for display in $(seq 20 99); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
  done
  # Their own session: a Ctrl+C in the terminal reaches the script, which
  # stops them in order, not the display under the shell's feet.
  setsid Xtigervnc ":$display" -localhost -rfbport "$port" -SecurityTypes VncAuth -PasswordFile "$passfile" \
    -AlwaysShared -geometry 1280x800 -depth 24 -desktop "Parâmetros para Contabilização" >/dev/null 2>&1 </dev/null &
  VNC_PID=$!
  # Ready when it listens; a server that exits (port taken) ends the wait.
  while ! ss -ltnH "sport = :$port" | grep -q .; do
    if ! kill -0 "$VNC_PID" 2>/dev/null; then
      VNC_PID=""
      echo "Não foi possível servir a tela por VNC na porta $port (a porta está em uso?); escolha outra com CTB_VNC_PORT." >&2
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  # No desktop session bus on this display: nothing may start one that outlives it.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/ctb-sem-barramento"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(dirname "$passfile")/xdg
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
  fi
  if command -v openbox >/dev/null 2>&1; then
    setsid openbox --sm-disable >/dev/null 2>&1 </dev/null &
    WM_PID=$!
  fi
}

stop_vnc() {
  local pid
  for pid in $WM_PID $VNC_PID; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  WM_PID=""
  VNC_PID=""
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  make_vnc_password "${2:?arquivo da senha}"
  start_vnc "${1:?porta}" "$2"
  trap stop_vnc EXIT INT TERM
  echo "vnc: servindo em 127.0.0.1:$1 ($DISPLAY)"
  wait "$VNC_PID"
fi
