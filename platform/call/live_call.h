// Live calls: one caller (or the sysop logged in locally) from the first
// byte to the hang-up, with the sysop's console beside it. The callers of a
// node come one after another through its board (platform/board/board.h).
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/services/host_settings.h"
#include "platform/call/console_call.h"
#include "platform/call/live_feed.h"
#include "platform/call/login.h"
#include "platform/services/node.h"
#include "platform/services/sound.h"
#include "platform/console/sysop_console.h"
#include "platform/transport/telnet_server.h"
#include "platform/storage/login_lock.h"
#include "platform/storage/user_base.h"

namespace platform {

struct LiveSetup {
  std::filesystem::path sysdir, module_folder;
  int node = 1, nodes = 1;
  HostSettings settings;
  Sound *sound = nullptr;  // where melodies are heard; null: silence
  int esc_ms = 250;
};

class LiveCall : public ConsoleCall {
 public:
  // caller null: a local login on the console.
  LiveCall(const LiveSetup &setup, CallConsole &console, UserBase &users, CallerLine *caller);
  // The whole call; the caller's line is closed at the end.
  void run();

  void shell() override;
  void hang_up() override;
  void sysop_key(int code) override;

 private:
  NodeSetup node_setup() const;
  NodeSetup login_setup(LiveFeed &feed) const;
  std::optional<LoginOutcome> log_in(LiveFeed &feed, Clock &clock);
  void serve_account(const LoginOutcome &login, LiveFeed &feed, Clock &clock);
  void refresh() override;
  void follow_window();
  std::string status() const override;
  void break_in();
  CallReport where() const override;
  void obey(ConsoleOrder order) override;
  void serve(Node &node);
  void save(Node &node);
  void close_call(Node &node, const char *otherwise);
  bool hold_account(Node &node, const UserAccount &account);
  void end_on_fresh_line(Node &node);
  void settings(Node &node);
  bool screen_fits_chat(Node &node);

  LiveSetup setup_;
  UserBase &users_;
  std::optional<UserAccount> account_;
  std::string named_;  // the account a caller refused at the login named
  std::unique_ptr<LoginLock> account_lock_;  // held for the whole call
  Charset charset_ = Charset::Utf8;          // what the caller's terminal is sent
  struct {
    uint16_t level;
    uint32_t flags;
    int screen_length;
  } started_{};  // the record as the call began
  int window_width_ = 0, window_height_ = 0;  // the caller's window as last applied
  bool rows_chosen_ = false;                   // the caller set his screen length in the settings
  bool at_menu_ = false;
  bool forced_chat_ = false;
  std::chrono::steady_clock::time_point start_;
};

// One local login on the console.
int serve_local(const LiveSetup &setup, CallConsole &console, UserBase &users);

}  // namespace platform
