#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_SRC: installs the build into a temporary prefix and builds
# a small consumer against it, once through the CMake package and once through pkg-config.
set -euo pipefail
build=$1 consumer=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for lib in kvlredis wrapqk; do
  real=$(readlink -f "$tmp/prefix/lib/lib$lib.so")
  [ -f "$real" ] || { echo "lib$lib.so not installed" >&2; exit 1; }
  objdump -p "$real" | grep -q "SONAME *lib$lib.so.1" || { echo "lib$lib has no SONAME" >&2; exit 1; }
done
cmake -S "$consumer" -B "$tmp/cm" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cm" >/dev/null
LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/cm/consumer"
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -o "$tmp/pc_consumer" "$consumer/consumer.c" $(pkg-config --cflags --libs kvlredis wrapqk)
LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/pc_consumer"
echo "install consumer ok"
