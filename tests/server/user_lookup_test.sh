#!/usr/bin/env bash
# lexitab serve --user looks users up through the system's name services,
# as Debian configures them ("passwd: files systemd"), without crashing:
# an unknown user is refused with status 2 and a message, a known one is
# switched to and served. With --static PROGRAM..., also that no static
# program carries the C library's loader of name service modules.
# Usage: user_lookup_test.sh LEXITAB DICTIONARY [--static PROGRAM...]
# Needs root (to switch user, and to give the run its own nsswitch.conf in
# a mount namespace); exits 77 (skipped) without it.
set -u
lexitab=$1 dictionary=$2
shift 2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "${1:-}" = --static ]; then
  shift
  for program in "$@"; do
    # The loader names its modules libnss_SERVICE.so: present only when a
    # user, group or host lookup was linked in.
    if grep -q -a 'libnss_' "$program"; then fail "$program is static and can load name service modules"; fi
  done
fi

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: needs root and mount namespaces"
  exit $((failures ? 1 : 77))
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'passwd: files systemd\ngroup: files systemd\n' >"$work/nsswitch.conf"
# Runs lexitab serve with --user $1 under that nsswitch.conf, on a port the
# system chooses (read off its log), and asks it one DEFINE when it is up;
# gives its status.
serve_as() {
  unshare -m bash -c '
    mount --bind "$1" /etc/nsswitch.conf || exit 99
    shift
    "$@" 2>"'"$work"'/log" &
    pid=$!
    for _ in $(seq 400); do
      kill -0 $pid 2>/dev/null || break
      port=$(sed -n "s/.*listening on 127\.0\.0\.1:\([0-9]*\);.*/\1/p" "'"$work"'/log")
      if [ -n "$port" ] && exec 3<>/dev/tcp/127.0.0.1/$port; then
        printf "DEFINE * apple\r\nQUIT\r\n" >&3
        cat <&3 >"'"$work"'/answer"
        kill -TERM $pid
        break
      fi 2>/dev/null
      sleep 0.05
    done
    wait $pid
  ' serve "$work/nsswitch.conf" "$lexitab" serve --user "$1" --listen 127.0.0.1:0 "$dictionary"
}

rm -f "$work/answer"
serve_as nobdy
status=$?
[ "$status" = 2 ] || fail "unknown user: status $status, not 2 ($(cat "$work/log"))"
grep -q "no user 'nobdy'" "$work/log" || fail "unknown user: no message naming it: $(cat "$work/log")"
[ -e "$work/answer" ] && fail "unknown user: the server answered"

serve_as nobody
status=$?
[ "$status" = 0 ] || fail "known user: status $status, not 0 ($(cat "$work/log"))"
grep -q '^150 ' "$work/answer" 2>/dev/null || fail "known user: no definitions served"

[ "$failures" = 0 ] && echo "ok: unknown user refused, known user served, under 'passwd: files systemd'"
exit $((failures ? 1 : 0))
