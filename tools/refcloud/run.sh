#!/usr/bin/env bash
# Starts the reference cloud in the background on a data folder and waits
# until it answers; stops it again.
#
#   run.sh [start] --data DIR [--port 8081] [--host 127.0.0.1] [--upgrade DIR]
#                  [--log FILE] [--bin PATH]
#   run.sh stop --data DIR
#
# start prints the server's process id and keeps it in DIR/refcloud.pid;
# the server's own output goes to DIR/refcloud.out. The binary defaults to
# build/tools/refcloud/refcloud of this source tree.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

cmd=start
if [[ $# -gt 0 && $1 != --* ]]; then
  cmd=$1
  shift
fi

data="" port=8081 host=127.0.0.1 upgrade="" log="" bin="$root/build/tools/refcloud/refcloud"
while [[ $# -gt 0 ]]; do
  case $1 in
    --data) data=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --host) host=$2; shift 2 ;;
    --upgrade) upgrade=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n $data ]] || { echo "run.sh: --data DIR is required" >&2; exit 2; }
mkdir -p "$data"
data="$(cd "$data" && pwd)"
pidfile="$data/refcloud.pid"

alive() { [[ -f $pidfile ]] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

# True when the server with process id $1 answers on host:port (another
# program on that port does not count).
answers() {
  local reply
  if command -v curl >/dev/null; then
    reply=$(curl -sf --max-time 2 "http://$host:$port/_test/ping") || return 1
  else
    reply=$( (exec 3<>"/dev/tcp/$host/$port" &&
      printf 'GET /_test/ping HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host" >&3 &&
      timeout 2 cat <&3) 2>/dev/null) || return 1
  fi
  [[ $reply == *"\"pid\":$1}"* || $reply == *"\"pid\":$1,"* ]]
}

case $cmd in
  start)
    if alive && answers "$(cat "$pidfile")"; then
      echo "refcloud already running (pid $(cat "$pidfile")) on http://$host:$port" >&2
      cat "$pidfile"
      exit 0
    fi
    [[ -x $bin ]] || { echo "run.sh: no refcloud binary at $bin (build first)" >&2; exit 1; }
    args=(--data "$data" --port "$port" --host "$host")
    [[ -n $upgrade ]] && args+=(--upgrade "$upgrade")
    [[ -n $log ]] && args+=(--log "$log")
    nohup "$bin" "${args[@]}" >"$data/refcloud.out" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq 1 100); do
      if answers "$pid"; then
        echo "$pid"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "run.sh: refcloud ended at start:" >&2
        cat "$data/refcloud.out" >&2
        rm -f "$pidfile"
        exit 1
      fi
      sleep 0.1
    done
    echo "run.sh: refcloud (pid $pid) does not answer on http://$host:$port" >&2
    kill "$pid" 2>/dev/null || true
    rm -f "$pidfile"
    exit 1
    ;;
  stop)
    if ! alive; then
      rm -f "$pidfile"
      exit 0
    fi
    pid=$(cat "$pidfile")
    kill "$pid"
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
    ;;
  *)
    echo "run.sh: unknown command $cmd (start or stop)" >&2
    exit 2
    ;;
esac
