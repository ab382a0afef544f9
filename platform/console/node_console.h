// The sysop's console of `wendahost node`: this terminal views the one node
// its board of one serves (platform/board/board.h), for good. Between calls
// it shows the node's waiting screen, in a call the node's local screen,
// each with the node's status line below; the sysop's keys go to the call
// (Esc and a letter is that Alt key, F12 Scroll Lock), Alt-J runs his shell
// here, and Ctrl-C (or a termination signal) stops the board, which closes
// the call first. On a terminal that cannot draw it prints the call's lines.
#pragma once
#include <string>

#include "platform/console/console_protocol.h"

namespace platform {

struct NodeConsoleOptions {
  int node = 1;
  std::string where;  // how callers reach the node, for the waiting screen ("port 2323, SSH port 2222")
  std::string sound;  // the sound backend as the status line names it
  int log_fd = -1;    // the board's log lines, read and told as the call's are; -1: none
};

// Serve the sysop over the board's console link until the board has
// stopped; the exit status for the command.
int run_node_console(FrameChannel &board, const NodeConsoleOptions &options);

}  // namespace platform
