// A live node over loopback: bytes sent to the caller per echoed key in the
// chat (caller typing, sysop typing, both interleaved; the floor is one
// byte), key-to-echo latency, and the memory of an idle node and of one in chat.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/live_node.h"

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

// The q-th quantile of a sample.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}
// One caller of a terminal type in the chat the sysop forces: its figures
// printed; false when the call did not get that far.
bool measure(const std::filesystem::path &board, const std::string &terminal_type) {
  live::NodeProcess node(board);
  if (node.port() == 0) {
    std::fprintf(stderr, "the node did not start:\n%s\n", node.output().c_str());
    return false;
  }
  long idle = rss_kb(node.pid());
  live::Caller caller(node.port(), terminal_type);
  caller.wait_for("Your name:");
  caller.type("Bench Caller\r\n");
  caller.wait_for("Password:");
  caller.type("bench-pass\r\n");
  if (!caller.wait_for("[W] WendaChat")) {
    std::fprintf(stderr, "no login:\n%s\n", caller.screen().c_str());
    return false;
  }
  node.console_keys("\x1b" "c");
  if (!caller.wait_for("Hello, this is your Sysop speaking.")) {
    std::fprintf(stderr, "no chat:\n%s\n", caller.screen().c_str());
    return false;
  }
  caller.pump(200);
  long in_chat = rss_kb(node.pid());
  const int keys = 600;
  Typing caller_only = type_keys(caller, node, keys, 0);
  Typing sysop_only = type_keys(caller, node, keys, 1);
  Typing both = type_keys(caller, node, keys, 2);
  long after = rss_kb(node.pid());
  std::printf("Live node over loopback, terminal type %s, %d keys per run, in the chat the sysop forces (two windows)\n",
              terminal_type.c_str(), keys);
  std::printf("  bytes to the caller per echoed key (floor 1.00):\n");
  std::printf("    caller typing        %.2f\n", caller_only.bytes_per_key);
  std::printf("    sysop typing         %.2f\n", sysop_only.bytes_per_key);
  std::printf("    both, interleaved    %.2f\n", both.bytes_per_key);
  std::vector<double> all = caller_only.latency_us;
  all.insert(all.end(), both.latency_us.begin(), both.latency_us.end());
  std::printf("  caller key to echo: median %.0f us, p99 %.0f us (%zu keys)\n", quantile(all, 0.5),
              quantile(all, 0.99), all.size());
  std::printf("  resident memory: idle node %ld kB, in chat %ld kB, after %d keys %ld kB\n", idle, in_chat, 3 * keys,
              after);
  node.console_keys("\x1b");
  caller.hang_up();
  node.stop();
  return true;
}
}  // namespace

// A terminal of our time (UTF-8) and one of the code page 437 world.
int main() {
  auto board = live::make_board("bench", {{"The Sysop", "sysop-secret", 255}, {"Bench Caller", "bench-pass", 10}});
  bool ok = measure(board, "xterm") && measure(board, "ansi");
  std::filesystem::remove_all(board);
  return ok ? 0 : 1;
}
