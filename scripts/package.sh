#!/usr/bin/env bash
# Build the tool and make its Debian package: build/wendahost_VERSION_ARCH.deb.
# `sudo apt install ./build/wendahost_*.deb` installs it (see "As a service" in README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
bash packaging/make_deb.sh build build
