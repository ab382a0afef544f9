#!/usr/bin/env bash
# The Debian package as a sysop gets it: built by dpkg-buildpackage from a
# clean copy of the tree (scripts/package.sh), its contents, control data
# and scripts checked, judged by lintian, its unit by systemd-analyze
# (verify, and security: an exposure of 2.0 at most), then installed into
# a fresh root of the test's own, removed (the board stays) and purged
# (the board goes).
# deb_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/wenda-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing into a fresh root runs the maintainer scripts there, which needs root"
  exit 0
fi

for tool in dpkg-buildpackage dh; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool (bash scripts/deps.sh installs debhelper)"; exit 0; }
done
# The source package: debhelper's layout at the top of the tree.
grep -qx 'Build-Depends: debhelper-compat (= 13),' "$source/debian/control" || fail "control does not build with debhelper-compat 13"
grep -q '^	dh \$@ --buildsystem=cmake' "$source/debian/rules" || fail "rules does not hand the build to dh"
changelog_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
version=$("$build/wendahost" --version | awk '{print $NF}')
[ "$changelog_version" = "$version" ] || fail "debian/changelog says $changelog_version, the project $version"

deb=$(WENDA_SKIP_DEPS=1 bash "$source/scripts/package.sh" "$work" | grep '\.deb$' | tail -1) || true
[ -f "$deb" ] || { fail "dpkg-buildpackage made no package"; echo "0 passed, 1 failed"; exit 1; }
[ "$(basename "$deb")" = "wendahost_${version}_$(dpkg --print-architecture).deb" ] || fail "package name $deb"

# What is in it.
contents=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
for entry in "-rwxr-xr-x root/root ./usr/bin/wendahost" \
  "-rw-r--r-- root/root ./usr/lib/wendahost/modules/wendachat.so" \
  "-rw-r--r-- root/root ./usr/lib/wendahost/modules/wendacfg.so" \
  "-rw-r--r-- root/root ./usr/share/wendahost/web/index.html" \
  "-rw-r--r-- root/root ./usr/share/wendahost/web/xterm.js" \
  "-rw-r--r-- root/root ./usr/share/man/man1/wendahost.1.gz" \
  "-rw-r--r-- root/root ./usr/share/man/man5/wendahost.ini.5.gz" \
  "-rw-r--r-- root/root ./lib/systemd/system/wendahost.service" \
  "-rw-r--r-- root/root ./lib/systemd/system/wendahost.socket" \
  "-rw-r--r-- root/root ./usr/share/doc/wendahost/copyright"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks $entry"
done
grep -q "var/lib" <<<"$contents" && fail "the board is made by the scripts, not shipped"

# Its control data: the version, the libraries it links, the scripts.
info=$(dpkg-deb -I "$deb")
grep -q "^ Version: $version\$" <<<"$info" || fail "version $version not in: $info"
for library in libc6 libstdc++6 libssh-4 libsqlite3-0 libsodium23 libwebsockets17 libao4 libtelnet2 libseccomp2; do
  grep -q "^ Depends:.*\b$library\b" <<<"$info" || fail "Depends lacks $library"
done
for script in preinst postinst prerm postrm; do
  grep -q " $script " <<<"$info" || fail "no $script"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" > "$work/$script"
  sh -n "$work/$script" || fail "$script is not valid sh"
done
grep -q "useradd --system" "$work/postinst" || fail "postinst makes no system user"
# An upgrade: preinst stops the board and its socket before the new files go
# in, postinst starts them after (no restart over files already replaced);
# removing stops them in prerm. postinst enables both units.
grep -A1 '"$1" = upgrade' "$work/preinst" | grep -q "deb-systemd-invoke stop 'wendahost.service' 'wendahost.socket'" ||
  fail "preinst does not stop the board on an upgrade: $(cat "$work/preinst")"
grep -q "deb-systemd-invoke start 'wendahost.service' 'wendahost.socket'" "$work/postinst" || fail "postinst does not start the board"
grep -q "deb-systemd-invoke restart" "$work/postinst" && fail "postinst restarts over files already replaced"
grep -A1 '"$1" = remove' "$work/prerm" | grep -q "deb-systemd-invoke stop" || fail "prerm does not stop the board on remove"
for unit in wendahost.service wendahost.socket; do
  grep -q "deb-systemd-helper enable '$unit'" "$work/postinst" || fail "postinst does not enable $unit"
done

# lintian: no error and no warning (it says "E:" and "W:" for each).
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
if grep -q "^[EW]:" <<<"$lint"; then fail "lintian: $lint"; fi
[ -z "$lint" ] || echo "lintian (no errors or warnings): $lint"

# The packaged unit's exposure, as systemd-analyze rates it offline.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
if ! systemd-analyze security --help 2>/dev/null | grep -q -- "--offline"; then
  echo "systemd-analyze security cannot judge a unit offline here (systemd < 252): exposure not checked"
else
  rating=$(systemd-analyze security --offline=true "$unpacked/lib/systemd/system/wendahost.service" 2>&1 | tail -1)
  exposure=$(grep -o 'wendahost.service: [0-9.]*' <<<"$rating" | awk '{print $2}')
  [ -n "$exposure" ] || fail "systemd-analyze security: $rating"
  [ -z "$exposure" ] || awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure above 2.0: $rating"
  echo "systemd-analyze security: $rating"
fi

# A fresh root: only what the maintainer scripts run, with the libraries
# they load, an empty dpkg database and a passwd with root alone.
root=$work/root
mkdir -p "$root"/{etc,tmp,run,var/lib/dpkg/{info,updates,triggers}} "$root/usr/bin" "$root/usr/sbin"
ln -s usr/bin "$root/bin"
ln -s usr/sbin "$root/sbin"
ln -s usr/lib "$root/lib"
mkdir -p "$root/usr/lib" "$root/usr/lib64"
ln -s usr/lib64 "$root/lib64"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The targets a unit hangs on, for systemd-analyze.
mkdir -p "$root/usr/lib/systemd"
cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/system"
# kill: the unit's ExecReload=, which systemd-analyze verify looks for.
for tool in sh dash getent install rm chmod chown mkdir cat groupadd useradd kill; do
  path=$(type -P "$tool")
  real=$(readlink -f "$path")
  cp "$real" "$root/usr/${path#/usr/}" 2>/dev/null || cp "$real" "$root/usr/bin/$tool"
  for lib in $(ldd "$real" | grep -o '/[^ ]*'); do
    target=$root/usr/${lib#/usr/}
    mkdir -p "$(dirname "$target")"
    cp -n "$(readlink -f "$lib")" "$target"
  done
done
mkdir -p "$root/dev"
mknod -m 0666 "$root/dev/null" c 1 3 2>/dev/null || touch "$root/dev/null"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\n' > "$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' > "$root/etc/shadow"
printf 'root:*::\n' > "$root/etc/gshadow"
chmod 0640 "$root/etc/shadow" "$root/etc/gshadow"
cp /etc/login.defs "$root/etc/login.defs"
printf 'passwd: files\ngroup: files\nshadow: files\n' > "$root/etc/nsswitch.conf"
mkdir -p "$root/usr/lib/x86_64-linux-gnu"
cp -n /usr/lib/*/libnss_files.so.2 "$root/usr/lib/x86_64-linux-gnu/" 2>/dev/null || true

dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@"; }
if ! out=$(dpkg_root -i "$deb" 2>&1); then fail "install: $out"; fi
board=$root/var/lib/wendahost/board
account=$(grep '^wendahost:' "$root/etc/passwd" || true)
[ -n "$account" ] || fail "no user wendahost in $(cat "$root/etc/passwd")"
IFS=: read -r _ _ uid gid _ home shell <<<"$account"
[ "$shell" = /usr/sbin/nologin ] || fail "the board's user has the shell $shell"
[ "$home" = /var/lib/wendahost ] || fail "the board's user has the home $home"
[ "$uid" -lt 1000 ] || fail "uid $uid is not a system user's"
grep -q "^wendahost:x:$gid:" "$root/etc/group" || fail "no group wendahost of gid $gid"
[ "$(stat -c '%a %u %g' "$board" 2>/dev/null)" = "710 $uid $gid" ] ||
  fail "the board's folder is $(stat -c '%a %u %g' "$board" 2>&1), not 710 $uid $gid"
[ "$(stat -c '%a %u %g' "$root/var/lib/wendahost")" = "750 $uid $gid" ] || fail "/var/lib/wendahost is $(stat -c '%a %u %g' "$root/var/lib/wendahost")"
[ -x "$root/usr/bin/wendahost" ] || fail "no /usr/bin/wendahost"
# Installing again (an upgrade's configure) keeps the user and what the sysop set.
chmod 0700 "$board"
out=$(dpkg_root -i "$deb" 2>&1) || fail "installing again: $out"
[ "$(grep -c '^wendahost:' "$root/etc/passwd")" = 1 ] || fail "the user was made twice"
[ "$(stat -c '%a' "$board")" = 700 ] || fail "reinstalling reset the folder's mode"

# The unit, with the package's paths in the root (the manual pages are
# judged by the build's own test).
if ! out=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/wendahost.service \
  /lib/systemd/system/wendahost.socket 2>&1); then
  fail "systemd-analyze verify: $out"
elif [ -n "$out" ]; then
  fail "systemd-analyze verify warns: $out"
fi

# Remove: the program goes, the board stays; purge: the board goes.
echo "NAME=Carla Caller" > "$board/USERS.DB"
dpkg_root -r wendahost >/dev/null 2>&1 || fail "remove"
[ ! -e "$root/usr/bin/wendahost" ] || fail "remove left /usr/bin/wendahost"
[ -f "$board/USERS.DB" ] || fail "remove deleted the board's data"
dpkg_root -P wendahost >/dev/null 2>&1 || fail "purge"
[ ! -e "$root/var/lib/wendahost" ] || fail "purge left /var/lib/wendahost"
grep -q '^wendahost:' "$root/etc/passwd" || fail "purge removed the system user (Debian keeps it)"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures > 0 ? 1 : 0)) failed"
[ "$failures" -eq 0 ]
