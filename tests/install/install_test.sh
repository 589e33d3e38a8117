#!/usr/bin/env bash
# install_test.sh SOURCE_DIR BUILD_DIR CONSUMER_SRC
# 1. Installs the build into a temporary prefix and builds a small consumer against it, once
#    through the CMake package and once through pkg-config.
# 2. Configures the sources as a Debian packager does (prefix /usr, so a multiarch libdir, and no
#    GTest), builds the libraries, stages the install under DESTDIR and builds the consumer from
#    that stage through pkg-config alone (no other .pc file visible) and through the CMake package.
#    Neither that configure nor a parent project's add_subdirectory builds tests or examples.
set -euo pipefail
source=$1 build=$2 consumer=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check_sonames() {  # libdir
  local lib real
  for lib in kvlredis wrapqk; do
    real=$(readlink -f "$1/lib$lib.so")
    [ -f "$real" ] || { echo "lib$lib.so not installed in $1" >&2; exit 1; }
    objdump -p "$real" | grep -q "SONAME *lib$lib.so.1" || { echo "lib$lib has no SONAME" >&2; exit 1; }
  done
}

build_consumers() {  # prefix libdir name
  local prefix=$1 libdir=$2 name=$3 flags
  cmake -S "$consumer" -B "$tmp/cm-$name" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$tmp/cm-$name" >/dev/null
  LD_LIBRARY_PATH="$libdir" "$tmp/cm-$name/consumer"
  # Only the stage's own .pc files are visible: the libraries need no other package's.
  flags=$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs kvlredis wrapqk)
  case "$flags" in
    *hiredis* | *pcre* | *-D*) echo "pkg-config hands consumers more than they need: $flags" >&2; exit 1 ;;
  esac
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Werror -o "$tmp/pc-$name" "$consumer/consumer.c" $flags
  LD_LIBRARY_PATH="$libdir" "$tmp/pc-$name"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_sonames "$tmp/prefix/lib"
build_consumers "$tmp/prefix" "$tmp/prefix/lib" prefix

# The packager's configure names no option and finds no GTest: only the libraries are built.
cmake -S "$source" -B "$tmp/deb" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
if [ -e "$tmp/deb/tests" ] || [ -e "$tmp/deb/examples" ]; then
  echo "a configure without GTest still builds tests or examples" >&2
  exit 1
fi
# Nor does a project that takes the sources in with add_subdirectory, GTest or not.
mkdir -p "$tmp/parent"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(parent C CXX)\nadd_subdirectory("%s" korvelan)\n' \
  "$source" >"$tmp/parent/CMakeLists.txt"
cmake -S "$tmp/parent" -B "$tmp/parent-build" >/dev/null
if [ -e "$tmp/parent-build/korvelan/tests" ] || [ -e "$tmp/parent-build/korvelan/examples" ]; then
  echo "a project that adds the sources as a subdirectory gets their tests or examples" >&2
  exit 1
fi
cmake --build "$tmp/deb" -j 4 >/dev/null
DESTDIR="$tmp/stage" cmake --install "$tmp/deb" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$tmp/deb/CMakeCache.txt")
check_sonames "$tmp/stage/usr/$libdir"
build_consumers "$tmp/stage/usr" "$tmp/stage/usr/$libdir" stage
echo "install consumers ok (prefix and /usr/$libdir stage)"
