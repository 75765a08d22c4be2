#!/usr/bin/env bash
# A virtual display served over VNC on the loopback interface only (a VNC
# client on this machine, or a tunnel, sees it; nobody on the network does).
# Sourced: start_vnc PORT starts it and exports DISPLAY; stop_vnc ends it.
# Run: `vnc.sh PORT` serves until killed (used by the tests).

VNC_PID=""

start_vnc() {
  local port=$1 display
  for display in $(seq 20 99); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
  done
  Xtigervnc ":$display" -localhost -rfbport "$port" -SecurityTypes None -AlwaysShared \
    -geometry 1280x800 -depth 24 -desktop "Parâmetros para Contabilização" >/dev/null 2>&1 &
  VNC_PID=$!
  # Ready when it listens; a server that exits (port taken) ends the wait.
  while ! ss -ltnH "sport = :$port" | grep -q .; do
    if ! kill -0 "$VNC_PID" 2>/dev/null; then
      echo "Não foi possível servir a tela por VNC na porta $port (a porta está em uso?)." >&2
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
}

stop_vnc() {
  [ -n "$VNC_PID" ] && kill "$VNC_PID" 2>/dev/null && wait "$VNC_PID" 2>/dev/null
  VNC_PID=""
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  start_vnc "${1:?porta}"
  trap stop_vnc EXIT INT TERM
  echo "vnc: servindo em 127.0.0.1:$1 ($DISPLAY)"
  wait "$VNC_PID"
fi
