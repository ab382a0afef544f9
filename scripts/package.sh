#!/usr/bin/env bash
# Build the Debian package from a clean copy of the tree (what git tracks,
# as it stands, no build products): build/wendahost_VERSION_ARCH.deb.
# `sudo apt install ./build/wendahost_*.deb` installs it (see "As a service"
# in README.md). package.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${WENDA_SKIP_DEPS:-0}" = 1 ] || bash scripts/deps.sh
out=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-buildpackage writes beside the source folder: a folder of our own holds both.
mkdir "$work/wendahost"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf - | tar -xf - -C "$work/wendahost"
# The machine is shared: six jobs, unless the caller says otherwise.
(cd "$work/wendahost" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=6}" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) || {
  tail -40 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (the whole log was $work/build.log)" >&2
  exit 1
}
for deb in "$work"/*.deb; do
  case $deb in *-dbgsym_*) continue ;; esac
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
