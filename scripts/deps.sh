#!/usr/bin/env bash
# Install the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libgtest-dev nlohmann-json3-dev libsimpleini-dev libcli11-dev
  libvterm-dev libao-dev libsqlite3-dev sox libtelnet-dev libsodium-dev telnet tmux tintin++
  clang libfuzzer-14-dev libclang-rt-14-dev
  libssh-dev libwebsockets-dev libssl-dev libseccomp-dev openssh-client sshpass chromium
  dpkg-dev debhelper go-md2man lintian systemd passwd util-linux openssl strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# node and npm fetch the browser caller's terminal page and its test driver into the build.
command -v npm >/dev/null 2>&1 || missing_npm=1
if [ "${missing_npm:-0}" = 1 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq npm >/dev/null
fi
