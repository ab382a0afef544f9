#!/usr/bin/env bash
# The README's first command as a newcomer runs it, from an empty build
# folder: scripts/demo.sh builds, installs into a prefix of the test's own
# and starts the board (headless, on a free port), a telnet caller reaches
# the name prompt, and the board is stopped by its process id. Then an
# install that cannot finish leaves nothing of itself in its prefix.
# first_command_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d /tmp/wenda-first-XXXXXX)
board=
cleanup() {
  [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export WENDA_BUILD=$work/build WENDA_PREFIX=$work/prefix WENDA_BOARD=$work/board
bash "$source/scripts/demo.sh" --headless --listen 127.0.0.1:0 --ssh-listen '' --web-listen '' \
  </dev/null >"$work/demo.log" 2>&1 &
board=$!
port=
for _ in $(seq 1 1800); do
  port=$(sed -n 's/.* listens on 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$work/demo.log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$board" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$port" ]; then
  tail -n 30 "$work/demo.log"
  echo "FAIL: the demo brought up no board"
  exit 1
fi
for f in bin/wendahost lib/wendahost/modules/wendachat.so lib/wendahost/modules/wendacfg.so \
  share/man/man1/wendahost.1 share/man/man5/wendahost.ini.5 share/wendahost/web/index.html; do
  [ -f "$WENDA_PREFIX/$f" ] || fail "the install lacks $f"
done

# A caller with a real telnet client, its input held open while it waits.
sleep 20 | timeout 20 telnet 127.0.0.1 "$port" >"$work/caller" 2>&1 &
caller=$!
for _ in $(seq 1 150); do
  grep -q "Your name:" "$work/caller" && break
  sleep 0.1
done
grep -q "Your name:" "$work/caller" || fail "the caller did not reach the name prompt: $(cat -v "$work/caller")"
kill "$caller" 2>/dev/null || true
wait "$caller" 2>/dev/null || true

kill "$board"
wait "$board" 2>/dev/null || true
board=
grep -q "The board stops" "$work/demo.log" || fail "the board did not stop on SIGTERM: $(tail -n 5 "$work/demo.log")"

# An install that cannot finish: the manual pages' folder is a file in the way.
mkdir -p "$work/blocked/share/man"
touch "$work/blocked/share/man/man1"
if WENDA_PREFIX=$work/blocked bash "$source/scripts/demo.sh" --headless </dev/null >"$work/blocked.log" 2>&1; then
  fail "the demo went on after a failed install"
fi
left=$(cd "$work/blocked" && find . -type f ! -path ./share/man/man1 | sort)
[ -z "$left" ] || fail "a failed install left files behind without naming them: $left"
grep -q "nothing was put into\|these files are in place" "$work/blocked.log" ||
  fail "a failed install does not say what is left: $(tail -n 5 "$work/blocked.log")"

[ "$failures" -eq 0 ] && echo "the first command built, installed, served a caller and stopped"
exit $((failures > 0))
