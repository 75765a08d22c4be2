#!/usr/bin/env bash
# The display that `make run` serves over VNC when there is no screen listens
# on the loopback interface only and lets in only who has its password: a VNC
# client on this machine gets the RFB greeting and is offered VNC
# authentication alone (no "None"); asking for none, or answering with a wrong
# password, is refused; the password of the owner-only file is accepted. A
# connection to any other address of the machine is refused.
set -euo pipefail
ROOT=${CTB_SOURCE_DIR:?}
HERE=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FALHA: $*" >&2; exit 1; }

tmp=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out="$tmp/vnc.out"
bash "$ROOT/scripts/vnc.sh" "$port" "$tmp/vnc.senha" >"$out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -rf "$tmp"' EXIT
while ! ss -ltnH "sport = :$port" | grep -q .; do
  kill -0 $pid 2>/dev/null || fail "o servidor VNC não iniciou: $(cat "$out")"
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

[ "$(stat -c %a "$tmp/vnc.senha")" = 600 ] || fail "arquivo da senha com modo $(stat -c %a "$tmp/vnc.senha")"
rfb() { python3 "$HERE/rfb.py" "$@"; }
[ "$(rfb types 127.0.0.1 "$port")" = 2 ] || fail "tipos de segurança oferecidos: $(rfb types 127.0.0.1 "$port")"
case "$(rfb none 127.0.0.1 "$port")" in refused:*) ;; *) fail "conexão sem senha aceita" ;; esac
case "$(rfb vncauth 127.0.0.1 "$port" "")" in refused:*) ;; *) fail "senha errada aceita" ;; esac
[ "$(rfb vncauth 127.0.0.1 "$port" "$tmp/vnc.senha")" = ok ] || fail "a senha do arquivo foi recusada"

others=$(ip -o -4 addr show | awk '{split($4, a, "/"); if (a[1] !~ /^127\./) print a[1]}')
for address in $others; do
  if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
    fail "conexão aceita em $address:$port"
  fi
done
echo "ok: VNC em 127.0.0.1:$port só com a senha; recusado em: ${others:-nenhum outro endereço}"
