#!/usr/bin/env bash
# demo.sh BUILD_DIR: starts a redis-server on a free loopback port in a temporary folder, runs
# every example against it with a private INI folder, and stops the server again.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 16379)
redis-server --port "$port" --bind 127.0.0.1 --save '' --appendonly no --dir "$tmp" >"$tmp/redis.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  redis-cli -p "$port" ping 2>/dev/null | grep -q PONG && break
  sleep 0.05
done
echo "redis-server on 127.0.0.1:$port"
export VELMORREDISHOST="127.0.0.1:$port"
export KVL_WINDOWS_DIR="$tmp/windows" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$KVL_WINDOWS_DIR" "$XDG_CONFIG_HOME" "$tmp/work"
cd "$tmp/work"  # per-user INI files go to ../velfiles beside the current directory
for ex in "$build"/examples/example_*; do
  echo "== $(basename "$ex")"
  "$ex"
done
