// One call at the host's login prompt, in-process on a node with scripted
// keys and a virtual clock: what it slept, logged and showed.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/call/login.h"
#include "platform/services/scripted_run.h"

struct LoginWatch : platform::NodeObserver {
  void event(const std::string &op, const nlohmann::json &data) override {
    if (op == "sleep") sleeps.push_back(data["ms"].get<int>());
  }
  void log_line(const std::string &line) override { log += line + "\n"; }
  std::vector<int> sleeps;
  std::string log, screen;
};

// The login with the keys given, on the clock given, from address.
inline LoginWatch call_login(const std::filesystem::path &board, platform::UserBase &users, platform::LoginGuard *guard,
                             platform::VirtualClock &clock, const std::vector<std::string> &keys,
                             const std::string &address = "10.0.0.9") {
  platform::NodeSetup setup;
  setup.sysdir = board;
  platform::ScriptFeed feed(keys, platform::Charset::Utf8);
  LoginWatch watch;
  platform::Node node(setup, clock, feed, watch);
  try {
    platform::run_login(node, users, [] { return std::string("xterm"); }, false, guard, address);
  } catch (const platform::CallEnded &) {
  }
  for (int r = 0; r < platform::kRows; ++r) watch.screen += node.caller_screen().row_text(r) + "\n";
  return watch;
}
