#!/usr/bin/env bash
# Make the Debian package from a built tree: make_deb.sh BUILD_DIR [OUT_DIR].
# What goes in is what `cmake --install` puts under /usr, the service unit,
# the maintainer scripts and the documents Debian asks for; the version is
# the project's own (CMake's project() version, as `wendahost --version`
# says it), the dependencies come from the linked libraries (dpkg-shlibdeps).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: make_deb.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)

version=$("$build/wendahost" --version | awk '{print $NF}')
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/wendahost

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
install -D -m 0644 "$here/wendahost.service" "$stage/lib/systemd/system/wendahost.service"
doc=$stage/usr/share/doc/wendahost
install -D -m 0644 "$here/debian/copyright" "$doc/copyright"
# A native package's changelog, one entry for this version, dated by the
# newest commit so that the same tree gives the same package.
stamp=$(git -C "$here" log -1 --format=%cD 2>/dev/null || date -R)
printf 'wendahost (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- WendaChat developers <wendachat@lists.invalid>  %s\n' \
  "$version" "$version" "$stamp" | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
gzip -9nf "$stage"/usr/share/man/man*/*.[0-9]
# The build keeps its debugging symbols; the package does not.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/wendahost" \
  "$stage"/usr/lib/wendahost/modules/*.so
chmod 0644 "$stage"/usr/lib/wendahost/modules/*.so
find "$stage" -type d -exec chmod 0755 {} +
find "$stage/usr/share" -type f -exec chmod 0644 {} +

# dpkg-shlibdeps reads the package's name from a control file of its own.
mkdir -p "$work/debian"
printf 'Source: wendahost\n\nPackage: wendahost\nArchitecture: any\n' > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=0 "$stage/usr/bin/wendahost" \
  "$stage"/usr/lib/wendahost/modules/*.so 2> >(grep -v "should already be installed" >&2) | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make_deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
rm -rf "$work/debian"

mkdir -p "$stage/DEBIAN"
for script in postinst prerm postrm; do install -m 0755 "$here/debian/$script" "$stage/DEBIAN/$script"; done
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat > "$stage/DEBIAN/control" <<CONTROL
Package: wendahost
Version: $version
Architecture: $arch
Maintainer: WendaChat developers <wendachat@lists.invalid>
Installed-Size: $size
Depends: $depends, passwd
Section: net
Priority: optional
Description: bulletin-board host with the WendaChat sysop-paging modules
 wendahost runs a multi-node bulletin board that callers reach by telnet,
 SSH or a web browser, with the WendaChat sysop-paging and two-window chat
 module and its configuration module WENDACFG.
 .
 The package runs the board as the system service wendahost.service under
 its own user; members of the group wendahost attach the sysop's console
 with "wendahost console".
CONTROL
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb=$out/wendahost_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
