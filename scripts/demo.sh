#!/usr/bin/env bash
# The main job: build, then run the default board (made on first start, with
# the sysop's account), this terminal its console. Call it with: telnet 127.0.0.1 2323
# The tool and its modules are built first (the tests and benchmarks come
# with scripts/test.sh) and installed into ~/.local (or $WENDA_PREFIX), so
# that `wendahost ...` runs as the README writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
WENDA_TARGETS="wendahost wendachat wendacfg" bash scripts/build.sh build
cmake --install build --prefix "${WENDA_PREFIX:-$HOME/.local}" >/dev/null
exec build/wendahost board "$@"
