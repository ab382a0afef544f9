// What peers make of the bytes on their way. One whose LF also returns
// the carriage: a board that turns each LF a door writes into CR LF, a
// client in line mode, a terminal with its own output processing on. And
// a terminal of the code page 437 world, whose ESC [ s and ESC [ u keep and
// restore the cursor with its pen, as xterm's ESC 7 and ESC 8 do.
#pragma once
#include <string>

// Each LF as CR LF.
inline std::string lf_returns_carriage(const std::string &bytes) {
  std::string out;
  for (char c : bytes) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// ESC [ s and ESC [ u as ESC 7 and ESC 8, for a terminal (libvterm) that reads them otherwise.
inline std::string sco_saves_as_dec(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool save = bytes.compare(i, 3, "\x1b[s") == 0, restore = bytes.compare(i, 3, "\x1b[u") == 0;
    if (save || restore) {
      out += save ? "\x1b" "7" : "\x1b" "8";
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}
