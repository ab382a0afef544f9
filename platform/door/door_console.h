// The sysop's side of a door: the door has no terminal of its own, so it
// serves the consoles that `wendahost console --door NODE` attaches, over a
// local socket in the system directory (owner only), in the consoles'
// frame protocol (platform/console/console_protocol.h): the node's local
// screen and status go out, the sysop's keys and orders come in. With no
// console attached the door runs headless.
#pragma once
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/call_console.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_table.h"

namespace platform {

// The consoles' socket of the door on a node.
std::filesystem::path door_console_socket_path(const std::filesystem::path &sysdir, int node);

class DoorConsole : public CallConsole {
 public:
  // Listen on the node's door socket; null with the reason when it cannot be opened.
  static std::unique_ptr<DoorConsole> open(const std::filesystem::path &sysdir, int node, std::string &error);
  DoorConsole(int listen_fd, int epoll_fd, std::filesystem::path socket_path, std::filesystem::path sysdir, int node);
  ~DoorConsole() override;
  DoorConsole(const DoorConsole &) = delete;
  DoorConsole &operator=(const DoorConsole &) = delete;

  // One descriptor for the listener and every console: readable when any is.
  int input_fd() const override { return epoll_fd_; }
  std::optional<std::string> read_keys() override;
  bool drawing() const override { return true; }
  int wake_fd() const override;
  void woke() override;
  bool stop_requested() const override;
  void show(const Screen &local, const std::string &status) override;
  void note(const std::string &) override {}
  void caller_text(std::string_view) override {}
  void run_shell() override {}
  bool scroll_lock() const override { return scroll_lock_; }
  void toggle_scroll_lock() override;
  void report(const CallReport &report) override;
  std::optional<ConsoleOrder> take_order() override;
  // The page's bell on every attached console.
  void ring();
  bool attached() const { return !consoles_.empty(); }

 private:
  struct Console {
    std::unique_ptr<FrameChannel> channel;
    bool viewing = false;
    std::string shown;  // the last Screen frame it got
  };
  void accept_consoles();
  void frame(Console &console, const Frame &frame);
  ConsoleTable table() const;
  void drop_closed();

  int listen_fd_, epoll_fd_;
  std::filesystem::path socket_path_, sysdir_;
  int node_;
  std::vector<Console> consoles_;
  std::deque<ConsoleOrder> orders_;
  std::string keys_;  // the sysop's keys for the node, since the last look
  bool scroll_lock_ = false;
  CallReport status_;  // where the call stood at its last report
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point table_sent_{};
};

}  // namespace platform
