#!/usr/bin/env bash
# The display that `make run` serves over VNC when there is no screen listens
# on the loopback interface only: a VNC client on this machine gets the RFB
# greeting, a connection to any other address of the machine is refused.
set -euo pipefail
ROOT=${CTB_SOURCE_DIR:?}
fail() { echo "FALHA: $*" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bash "$ROOT/scripts/vnc.sh" "$port" >/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
while ! ss -ltnH "sport = :$port" | grep -q .; do
  kill -0 $pid 2>/dev/null || fail "o servidor VNC não iniciou"
  sleep 0.1
done

# Every listening socket of the port is bound to a loopback address.
while read -r local; do
  case "$local" in
    127.*:"$port"|"[::1]:$port") ;;
    *) fail "escuta em $local" ;;
  esac
done < <(ss -ltnH "sport = :$port" | awk '{print $4}')

greeting=$(exec 3<>"/dev/tcp/127.0.0.1/$port"; head -c 12 <&3)
[ "${greeting:0:4}" = "RFB " ] || fail "sem saudação RFB em 127.0.0.1 ($greeting)"

others=$(ip -o -4 addr show | awk '{split($4, a, "/"); if (a[1] !~ /^127\./) print a[1]}')
for address in $others; do
  if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
    fail "conexão aceita em $address:$port"
  fi
done
echo "ok: VNC em 127.0.0.1:$port; recusado em: ${others:-nenhum outro endereço}"
