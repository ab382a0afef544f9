// The console of a call on the board: the call process's link to the board
// (a socket pair made before the fork). The node's local screen goes up as
// Screen frames while some console views the node, where the call stands as
// Status frames (when it changed, and every ten seconds as the board's sign
// of life: the call sleeps in between unless watched), and
// the sysop's keys and orders come down as Keys and Order frames.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/console/call_console.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/services/alert_command.h"

namespace platform {

class BoardLink : public CallConsole {
 public:
  BoardLink(int link_fd, int node);
  ~BoardLink() override;

  int input_fd() const override { return channel_.fd(); }
  std::optional<std::string> read_keys() override;
  bool drawing() const override { return true; }
  int wake_fd() const override;
  void woke() override;
  bool stop_requested() const override;
  void show(const Screen &local, const std::string &status) override;
  // The board's consoles draw their own status line.
  bool shows_status() const override { return false; }
  void note(const std::string &line) override;
  void caller_text(std::string_view bytes) override { (void)bytes; }
  // Menu function 7: the sysop's shell runs on the console whose keys asked
  // for it; the call waits for its end, keeping up its sign of life.
  void run_shell() override;
  bool scroll_lock() const override { return scroll_lock_; }
  void toggle_scroll_lock() override;
  void set_scroll_lock(bool on) { scroll_lock_ = on; }
  void report(const CallReport &report) override;
  void report_end(const std::string &how, const std::string &named) override;
  void chat_text(const std::string &what, const std::string &side, const std::string &text) override;
  std::optional<ConsoleOrder> take_order() override;
  int refresh_ms() const override;
  // One tone of the bell backend: the consoles ring.
  void ring();
  // The board is asked to start an alert command of the call's page (its
  // setting, caller, reason and outcome; the command is the board's own); "".
  std::string ask_alert(const AlertCommand &command);
  // Send what is still queued before the process ends.
  void drain() { channel_.drain(2000); }

 private:
  void order(const Order &order);

  FrameChannel channel_;
  int node_;
  bool gone_ = false;
  bool watched_ = false, screen_sent_ = false;
  bool scroll_lock_ = false;
  std::string last_screen_;
  std::string last_status_;
  std::optional<CallReport> last_report_;  // what last_status_ says, its last key to the second
  std::string typing_[2];  // the sysop's and the caller's line as last sent
  std::chrono::steady_clock::time_point status_sent_{};
  std::deque<ConsoleOrder> orders_;
  std::optional<std::string> shell_done_;  // the shell's end came: "" it ran, else why not
};

}  // namespace platform
