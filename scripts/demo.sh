#!/usr/bin/env bash
# The main job: build, then run the default board (made on first start, with
# the sysop's account), this terminal its console. Call it with: telnet 127.0.0.1 2323
# The tool, its modules, its manual pages and the browser's page are built
# first (the tests and benchmarks come with scripts/test.sh) and installed
# into ~/.local (or $WENDA_PREFIX), so that `wendahost ...` runs as the
# README writes it. $WENDA_BUILD names another build folder than build/.
set -euo pipefail
build=$(realpath -m "${WENDA_BUILD:-$(dirname "$0")/../build}")
prefix=$(realpath -m "${WENDA_PREFIX:-$HOME/.local}")
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The install wants every file it lists, so everything it lists is built.
WENDA_TARGETS="wendahost wendachat wendacfg man_pages" bash scripts/build.sh "$build"

# Installed whole or not at all: into a folder of its own first, then copied
# over; a copy that stops part way names the files it left in the prefix.
stage=$(mktemp -d "${TMPDIR:-/tmp}/wenda-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
if ! DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1; then
  cat "$stage/install.log" >&2
  echo "demo.sh: the install failed; nothing was put into $prefix" >&2
  exit 1
fi
staged="$stage/${prefix#/}"
# What stands in the way (a file where a folder goes, or the other way) stops it before the copy.
blocked=$(cd "$staged" && find . -mindepth 1 | while read -r f; do
  to="$prefix/${f#./}"
  if [ -d "$f" ]; then [ -e "$to" ] && [ ! -d "$to" ] && echo "  $to"; else [ -d "$to" ] && echo "  $to"; fi
done) || true
if [ -n "$blocked" ]; then
  echo "demo.sh: nothing was put into $prefix; these stand where the install puts something else:" >&2
  echo "$blocked" >&2
  exit 1
fi
# Each file goes in under a name of its own and is renamed over the old one,
# so a program of the prefix that runs meanwhile (a console) keeps running.
copy_into_prefix() {
  (cd "$staged" && find . -type d) | while read -r d; do mkdir -p "$prefix/$d" || exit 1; done
  (cd "$staged" && find . ! -type d) | while read -r f; do
    cp -pP "$staged/$f" "$prefix/$f.new$$" && mv -f "$prefix/$f.new$$" "$prefix/$f" || exit 1
  done
}
if ! copy_into_prefix 2>"$stage/copy.log"; then
  cat "$stage/copy.log" >&2
  echo "demo.sh: the install into $prefix stopped part way; of it these files are in place:" >&2
  (cd "$staged" && find . -type f | while read -r f; do
    cmp -s "$f" "$prefix/$f" && echo "  $prefix/${f#./}"
  done) >&2
  exit 1
fi
rm -rf "$stage"
trap - EXIT
exec "$build/wendahost" board "$@"
