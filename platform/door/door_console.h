// The sysop's side of a door: the door has no terminal of its own, so it
// serves the consoles that `wendahost console --door NODE` attaches, over a
// local socket in the system directory (owner only), through the consoles'
// hub a board serves its own with (platform/console/console_hub.h): the
// table of the one node the door serves, its local screen, the sysop's
// messages and the last calls go out, the sysop's keys and orders come in.
// S on a console ends the door, as a stop signal does. With no console
// attached the door runs headless.
#pragma once
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/call_console.h"
#include "platform/console/console_hub.h"
#include "platform/services/host_settings.h"
#include "platform/storage/call_log.h"

namespace platform {

// The consoles' socket of the door on a node.
std::filesystem::path door_console_socket_path(const std::filesystem::path &sysdir, int node);

class DoorConsole : public CallConsole, private HubNodes {
 public:
  // Listen on the node's door socket; null with the reason when it cannot be opened.
  static std::unique_ptr<DoorConsole> open(const std::filesystem::path &sysdir, int node,
                                           const HostSettings &settings, std::string &error);
  DoorConsole(int listen_fd, int epoll_fd, std::filesystem::path socket_path, std::filesystem::path sysdir, int node,
              const HostSettings &settings);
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
  bool scroll_lock() const override { return hub_.scroll_lock(); }
  void toggle_scroll_lock() override;
  void report(const CallReport &report) override;
  std::optional<ConsoleOrder> take_order() override;
  void chat_text(const std::string &what, const std::string &side, const std::string &text) override;
  // The page's bell on every attached console.
  void ring();
  bool attached() const { return !hub_.empty(); }

 private:
  static HubSetup hub_setup(const std::filesystem::path &sysdir, int node, const HostSettings &settings,
                            CallLog &calls);
  void serve_consoles();
  // What the consoles' hub asks of the door's one node.
  std::vector<NodeRow> rows() override;
  bool serves(int node) const override { return node == node_; }
  bool busy(int node) const override { return node == node_; }
  void keys(int node, const Frame &frame) override;
  void order(int node, const Order &order) override;
  void viewing_changed() override {}
  void scroll_lock(bool) override {}
  void stop() override;
  std::string melody() override;
  void watch(int fd, bool writes) override;
  void log(const std::string &line) override;

  int listen_fd_, epoll_fd_;
  std::filesystem::path socket_path_, sysdir_;
  int node_;
  std::deque<ConsoleOrder> orders_;
  std::string keys_;  // the sysop's keys for the node, since the last look
  bool stopped_by_sysop_ = false;  // a console's S: the door ends as at a stop signal
  CallReport status_;  // where the call stood at its last report
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  CallLog calls_;  // the board's calls, for the consoles' last callers
  ConsoleHub hub_;
};

}  // namespace platform
