#!/usr/bin/env bash
# check_header_comments.sh HEADER...: every function that a C header declares has a comment of
# its own right above its declaration (a declaration that follows another one has none).
set -euo pipefail
status=0
for header in "$@"; do
  awk -v file="$header" '
    /^KORVELAN_EXPORT / {
      if (previous !~ /\*\/[[:space:]]*$/) {
        name = $0; sub(/\(.*/, "", name); sub(/.*[ *]/, "", name)
        printf "%s:%d: %s has no comment of its own\n", file, NR, name
        missing = 1
      }
    }
    /[^[:space:]]/ { previous = $0 }
    END { exit missing }' "$header" || status=1
done
[ $status -eq 0 ] && echo "every declaration of $* has its comment"
exit $status
