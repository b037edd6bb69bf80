#!/bin/sh
# The manual pages hold no control bytes but line ends and tabs (an escape
# written through a string that took "\f" for a form feed reads as text
# here and shows nothing), and groff reads them without a warning.
set -u
status=0
for page in "$@"; do
  if LC_ALL=C grep -n -P '[\x00-\x08\x0b-\x1f\x7f]' "$page" >/dev/null; then
    LC_ALL=C grep -n -P '[\x00-\x08\x0b-\x1f\x7f]' "$page" | sed "s|^|$page: control byte on line |" | cat -v
    status=1
  fi
  if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -K utf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
      printf '%s\n' "$warnings"
      status=1
    fi
  fi
done
exit $status
