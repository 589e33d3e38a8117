#!/usr/bin/env bash
# demo.sh BUILD_DIR: starts a redis-server on a free loopback port in a temporary folder, runs
# every example against it with a private INI folder, and stops the server again. When the
# server does not start, says so with the server's own log and exits non-zero.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

if ! command -v redis-server >/dev/null; then
  echo "demo: redis-server is not installed (Debian package redis-server)" >&2
  exit 1
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 16379)
redis-server --port "$port" --bind 127.0.0.1 --save '' --appendonly no --dir "$tmp" >"$tmp/redis.log" 2>&1 &
pid=$!
# Up to 5 s for the first answer; a server that exits meanwhile has failed.
started=no
for _ in $(seq 1 100); do
  if redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG; then
    started=yes
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$started" != yes ]; then
  if kill -0 "$pid" 2>/dev/null; then
    echo "demo: redis-server on 127.0.0.1:$port does not answer; its log:" >&2
  else
    wait "$pid" && code=0 || code=$?
    pid=
    echo "demo: redis-server on 127.0.0.1:$port did not start (exit status $code); its log:" >&2
  fi
  sed 's/^/  | /' "$tmp/redis.log" >&2
  exit 1
fi
echo "redis-server on 127.0.0.1:$port"
export VELMORREDISHOST="127.0.0.1:$port"
export KVL_WINDOWS_DIR="$tmp/windows" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$KVL_WINDOWS_DIR" "$XDG_CONFIG_HOME" "$tmp/work"
cd "$tmp/work"  # per-user INI files go to ../velfiles beside the current directory
failed=()
for ex in "$build"/examples/example_*; do
  echo "== $(basename "$ex")"
  "$ex" || failed+=("$(basename "$ex")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "demo: failed: ${failed[*]}" >&2
  exit 1
fi
echo "demo: every example ran"
