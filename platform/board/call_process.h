// One call of the board in a process of its own: forked by the board with
// the caller's connection and its link to the board, it serves the call as
// `wendahost node` would and then ends. Whatever the modules do in here (a
// crash, a hang) touches no other call.
#pragma once
#include <memory>

#include "platform/call/live_call.h"
#include "platform/transport/caller_line.h"

namespace platform {

// Serve the call (line null: the sysop's local login) and end the process.
[[noreturn]] void run_call_process(const LiveSetup &setup, std::unique_ptr<CallerLine> line, int link_fd,
                                   bool scroll_lock);

}  // namespace platform
