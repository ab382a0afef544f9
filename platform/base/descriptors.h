// What a process forked to become something else (an alert command, the
// browser's gateway) lets go of: every descriptor it inherited but the one
// it keeps, so that no caller's connection, console or listening socket of
// the board lives on in it.
#pragma once

namespace platform {

// Close every descriptor from first on except keep (-1: keep none).
void close_from(int first, int keep);

}  // namespace platform
