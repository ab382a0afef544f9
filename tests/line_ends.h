// What a peer whose LF also returns the carriage makes of the bytes: a
// board that turns each LF a door writes into CR LF, a client in line mode,
// a terminal with its own output processing on.
#pragma once
#include <string>

// Each LF as CR LF.
inline std::string lf_returns_carriage(const std::string &bytes) {
  std::string out;
  for (char c : bytes) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}
