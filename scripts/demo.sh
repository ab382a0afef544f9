#!/usr/bin/env bash
# The main job: build, make the default board, and show a scripted call on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
board=${WENDA_BOARD:-demo-board}
[ -d "$board/WENDA" ] || build/wendahost init "$board"
echo "--- A caller selects WendaChat and leaves at once (empty reason):"
build/wendahost run --sysdir "$board" --keys '["snap", "r:\r"]' --clock "2026-12-22 14:30"
echo "--- The sysop forces a chat with a caller who has no ANSI:"
build/wendahost run --sysdir "$board" --arg F --no-ansi --keys '["r:Hello sysop!\r", "l:Hi there.\r", "l:\u001b", "r:\r"]'
