// Who may attach a console to a board: the board's own user, and the
// members of the board's group when the board's folder lets that group in.
//
// The board's folder is the first gate: it is the owner's alone (0700) for a
// board in a user's home, and 0710 with the board's group for the system
// board, so a member can reach BOARD.SOCK (made 0660 then) without being able
// to list or read anything else there (every board file is 0600). The peer's
// credentials, as the kernel took them at connect(), are the second gate:
// the user, the primary group and the supplementary groups of the process
// that connected, never what it claims.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct ConsoleGate {
  uid_t owner = 0;
  std::optional<gid_t> group;  // admitted besides the owner; none: the owner alone
};

// The gate of a board run by this process on sysdir: the process's own
// group is admitted only when the folder belongs to it and lets it search.
ConsoleGate console_gate(const std::filesystem::path &sysdir);
// Whether the peer of a connected Unix socket passes the gate; who names the
// peer for the log ("user 1001").
bool console_peer_admitted(int fd, const ConsoleGate &gate, std::string &who);

}  // namespace platform
