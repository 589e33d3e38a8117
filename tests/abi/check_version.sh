#!/usr/bin/env bash
# check_version.sh VERSION MACROS_EXE BUILD_DIR LIB.so...: the version macros of each C header
# (as MACROS_EXE prints them) equal the project VERSION, the major number is that of the
# library's SONAME, and the CMake package version file says the same VERSION.
set -euo pipefail
version=$1 exe=$2 build=$3
shift 3
printed=$("$exe")
status=0
for so in "$@"; do
  lib=$(basename "$so" .so)
  lib=${lib#lib}
  lib=${lib%%.so*}
  macros=$(sed -n "s/^$lib //p" <<<"$printed")
  soname=$(objdump -p "$so" | sed -n 's/^ *SONAME *//p')
  package=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/${lib}ConfigVersion.cmake")
  echo "$lib: header $macros, SONAME $soname, CMake package $package, project $version"
  if [ "$macros" != "$version" ] || [ "$soname" != "lib$lib.so.${version%%.*}" ] ||
    [ "$package" != "$version" ]; then
    echo "$lib: the versions differ" >&2
    status=1
  fi
done
exit $status
