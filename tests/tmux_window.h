// A terminal for tests: a tmux server of the test's own with one detached
// window running a command, read with capture-pane and typed at with send-keys.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/live_node.h"

namespace live {

// A tmux server of the test's own, with one window running a command.
class Tmux {
 public:
  // The window's shell (the tester's SHELL) outlives a Ctrl-C its program
  // takes as a stop: dash, unlike bash, would end at once at the SIGINT the
  // terminal sends them both, taking the window and what the program prints
  // after with it.
  Tmux(const std::string &tag, const std::string &command) {
    socket_ = "wenda-" + tag + "-" + std::to_string(getpid());
    tmux("new-session -d -x 100 -y 30 " + quote("trap : INT; " + command));
  }
  ~Tmux() { tmux("kill-server"); }
  std::string tmux(const std::string &args) const {
    return live::run_command("tmux -L " + socket_ + " " + args);
  }
  std::string capture() const { return tmux("capture-pane -p -J"); }
  void keys(const std::string &args) const { tmux("send-keys " + args); }
  // Wait until the window shows text.
  bool wait_for(const std::string &text, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 100) {
      if (capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Wait until row n (from 1) of the window begins with text.
  bool wait_line(int n, const std::string &text, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 100) {
      std::string screen = capture();
      size_t at = 0;
      for (int row = 1; row < n && at != std::string::npos; ++row) at = screen.find('\n', at) + 1;
      if (at != std::string::npos && screen.compare(at, text.size(), text) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string socket_;
};

}  // namespace live
