# Sourced by the bench scripts: servers started in the background on a free
# loopback port, and stopping them. Needs BIN; BENCH_NAME names the script in
# its messages.

SERVER_PIDS=""
stop_servers() {
  local pid
  for pid in $SERVER_PIDS; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=""
}

# Serves URL in the background with the extra arguments given, its log in
# $2.out and $2.err; sets BG_PORT and BG_PID (appended to SERVER_PIDS).
start_background_server() {
  local url=$1 log=$2 i
  shift 2
  "$BIN/ctbserver" --database "$url" --listen 127.0.0.1:0 "$@" >"$log.out" 2>"$log.err" </dev/null &
  BG_PID=$!
  SERVER_PIDS="$SERVER_PIDS $BG_PID"
  BG_PORT=""
  for i in $(seq 300); do
    BG_PORT=$(sed -n 's/.*escutando em [0-9.]*:\([0-9]*\).*/\1/p' "$log.out" 2>/dev/null | head -1)
    [ -n "$BG_PORT" ] && return 0
    sleep 0.1
  done
  cat "$log.err" >&2
  echo "${BENCH_NAME:-bench}: o servidor de $url não iniciou." >&2
  exit 1
}
