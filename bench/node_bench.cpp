// A live node over loopback: bytes sent to the caller per echoed key in the
// chat (caller typing, sysop typing, both interleaved; the floor is one
// byte), key-to-echo latency, and the memory of an idle node and of one in chat.
#include <cstdio>
#include <string>

#include "bench/bench_args.h"
#include "bench/chat_echo.h"

namespace {
// The figures of one terminal type; false when the call did not get that far.
bool measure(const std::filesystem::path &board, const std::string &terminal_type) {
  std::optional<bench::ChatEcho> echo = bench::chat_echo(board, terminal_type);
  if (!echo) return false;
  std::printf("Live node over loopback, terminal type %s, %d keys per run, in the chat the sysop forces (two windows)\n",
              terminal_type.c_str(), echo->keys);
  std::printf("  bytes to the caller per echoed key (floor 1.00):\n");
  std::printf("    caller typing        %.2f\n", echo->caller_typing);
  std::printf("    sysop typing         %.2f\n", echo->sysop_typing);
  std::printf("    both, interleaved    %.2f\n", echo->both_typing);
  std::printf("  caller key to echo: median %.0f us, p99 %.0f us (%zu keys)\n",
              bench::quantile(echo->caller_latency_us, 0.5), bench::quantile(echo->caller_latency_us, 0.99),
              echo->caller_latency_us.size());
  std::printf("  resident memory: idle node %ld kB, in chat %ld kB, after %d keys %ld kB\n", echo->idle_kb,
              echo->in_chat_kb, 3 * echo->keys, echo->after_kb);
  return true;
}
}  // namespace

// A terminal of our time (UTF-8) and one of the code page 437 world.
int main(int argc, char **argv) {
  bench::numbers_or_exit(argc, argv,
                         "usage: node_bench\n  one live node over loopback: the chat's echo bytes per key,"
                         " key-to-echo latency and memory, for an xterm and an ansi terminal\n",
                         {});
  auto board = live::make_board("bench", {bench::kChatSysop, bench::kChatCaller});
  bool ok = measure(board, "xterm") && measure(board, "ansi");
  std::filesystem::remove_all(board);
  return ok ? 0 : 1;
}
