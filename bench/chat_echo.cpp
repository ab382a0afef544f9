// The chat's echo on a live node, for the benchmarks that print it.
#include "bench/chat_echo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace bench {
namespace {
using Steady = std::chrono::steady_clock;

// Resident memory of a process in kB.
long rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The key typed at step i of a text: words, blanks, and an Enter now and then.
char key_at(int i) {
  if (i % 61 == 60) return '\r';
  if (i % 7 == 6) return ' ';
  return static_cast<char>('a' + i % 26);
}

struct Typing {
  double bytes_per_key;
  std::vector<double> latency_us;
};

// Type keys one at a time from the chosen sides; each waits for its echo.
Typing type_keys(live::Caller &caller, live::NodeProcess &node, int keys, int every_sysop) {
  Typing t{};
  size_t start = caller.bytes_received();
  for (int i = 0; i < keys; ++i) {
    bool sysop = every_sysop > 0 && i % every_sysop == 0;
    char key = key_at(i);
    size_t before = caller.bytes_received();
    auto t0 = Steady::now();
    if (sysop)
      node.console_keys(std::string(1, key));
    else
      caller.type(std::string(1, key));
    if (!caller.wait_received(before + 1, 5000)) break;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - t0).count();
    if (!sysop) t.latency_us.push_back(static_cast<double>(us));
    if (key == '\r') caller.pump(5);  // a new line may come in two pieces
  }
  caller.pump(50);
  t.bytes_per_key = static_cast<double>(caller.bytes_received() - start) / keys;
  return t;
}
}  // namespace

// The q-th quantile of a sample.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Log in, have the sysop force the chat, then type from either side and both.
std::optional<ChatEcho> chat_echo(const std::filesystem::path &board, const std::string &terminal_type) {
  live::NodeProcess node(board);
  if (node.port() == 0) {
    std::fprintf(stderr, "the node did not start:\n%s\n", node.output().c_str());
    return std::nullopt;
  }
  ChatEcho echo;
  echo.idle_kb = rss_kb(node.pid());
  live::Caller caller(node.port(), terminal_type);
  if (!live::to_menu(caller, kChatCaller.name, kChatCaller.password)) {
    std::fprintf(stderr, "no login:\n%s\n", caller.screen().c_str());
    return std::nullopt;
  }
  node.console_keys("\x1b" "c");
  if (!caller.wait_for("Hello, this is your Sysop speaking.")) {
    std::fprintf(stderr, "no chat:\n%s\n", caller.screen().c_str());
    return std::nullopt;
  }
  caller.pump(200);
  echo.in_chat_kb = rss_kb(node.pid());
  echo.keys = 600;
  Typing caller_only = type_keys(caller, node, echo.keys, 0);
  Typing sysop_only = type_keys(caller, node, echo.keys, 1);
  Typing both = type_keys(caller, node, echo.keys, 2);
  echo.after_kb = rss_kb(node.pid());
  echo.caller_typing = caller_only.bytes_per_key;
  echo.sysop_typing = sysop_only.bytes_per_key;
  echo.both_typing = both.bytes_per_key;
  echo.caller_latency_us = caller_only.latency_us;
  echo.caller_latency_us.insert(echo.caller_latency_us.end(), both.latency_us.begin(), both.latency_us.end());
  node.console_keys("\x1b");
  caller.hang_up();
  node.stop();
  return echo;
}

}  // namespace bench
