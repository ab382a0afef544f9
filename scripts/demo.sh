#!/usr/bin/env bash
# The main job: build, then run node 1 on the default board (made on first
# start, with the sysop's account). Call it with: telnet 127.0.0.1 2323
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
exec build/wendahost node "$@"
