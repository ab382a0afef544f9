// Bytes to the caller per echoed key in the chat the sysop forces on a live
// node (caller typing, sysop typing, both interleaved; the floor is one
// byte), the caller's key-to-echo latency, and the node's memory.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/live_node.h"

namespace bench {

// The caller's account the chat measurement logs in with; the board needs it.
inline const live::Account kChatCaller{"Bench Caller", "bench-pass", 10};
inline const live::Account kChatSysop{"The Sysop", "sysop-secret", 255};

struct ChatEcho {
  int keys = 0;  // per run
  double caller_typing = 0, sysop_typing = 0, both_typing = 0;  // bytes to the caller per echoed key
  std::vector<double> caller_latency_us;
  long idle_kb = 0, in_chat_kb = 0, after_kb = 0;  // the node's resident memory
};

// One caller of a terminal type on node 1 of the board, in the chat the
// sysop forces; nothing when the call did not get that far (said on stderr).
std::optional<ChatEcho> chat_echo(const std::filesystem::path &board, const std::string &terminal_type);

// The q-th quantile of a sample.
double quantile(std::vector<double> v, double q);

}  // namespace bench
