// Keys in real time: the telnet caller's and the sysop console's, merged,
// served by what the node waits for (see Want), with Esc told apart from
// key sequences by a short quiet time, and an idle caller warned and then
// disconnected.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/terminal/caller_input.h"
#include "platform/console/console_input.h"
#include "platform/services/node.h"
#include "platform/transport/telnet_server.h"

namespace platform {

struct LiveFeedSettings {
  int esc_ms = 250;                // quiet time that makes a lone Esc
  int idle_seconds = 300;          // no key for this long while a key is awaited: the call ends
  int idle_warning_seconds = 60;   // the caller is warned this long before
  size_t type_ahead = 4096;        // keys kept waiting; a flood beyond is dropped
  // A key this soon after the side's key before it came with it: a client in
  // character mode writes a line's Enter a moment after its letter. The node
  // waits as long after a one-key answer, so that a reply to the next
  // question always comes later.
  int chain_ms = 60;
};

class LiveFeed : public KeyFeed {
 public:
  // caller: the telnet line, or null for a local login. console_fd: the
  // sysop's keyboard, or -1. With no caller, console keys are the caller's
  // side of a local login and the end of the console's input ends the call.
  LiveFeed(CallerLine *caller, int console_fd, const LiveFeedSettings &settings);

  std::optional<InputEvent> next(Want want, int timeout_ms) override;
  void settle_after_answer() override;
  void set_charset(Charset charset) { caller_input_.set_charset(charset); }
  // A descriptor to watch besides the keys, and what to do when it is readable.
  void watch(int fd, std::function<void()> ready);
  bool in_melody() const { return in_melody_; }
  // When the last key of either side came (the call's start before any).
  std::chrono::system_clock::time_point last_key() const { return last_key_; }
  // The call ends once seconds have passed (0: no limit), after on_time_up; a caller's line is closed.
  void limit_time(int seconds, std::function<void()> on_time_up);
  // Once, when seconds are left of that limit (at once when fewer are): on_warning with the seconds left.
  void warn_before_limit(int seconds, std::function<void(int seconds_left)> on_warning);
  // While held (a chat with the sysop), the limit's clock stands still.
  void hold_time(bool held);
  // Drop everything the caller has sent so far: what the line holds, what
  // waits in its socket, the keys queued (the Enter that started a door,
  // before the door drew anything).
  void drop_input_so_far();

  // Before each wait (the console redraws); at least as often as
  // refresh_ms() says (unset: once a second).
  std::function<void()> before_wait;
  std::function<int()> refresh_ms;
  // The sysop pressed the Scroll Lock stand-in.
  std::function<void()> on_scroll_lock;
  // The idle caller is warned; then the call ends.
  std::function<void(int seconds_left)> on_idle_warning;
  std::function<void()> on_idle_timeout;
  // Checked at every turn: the node is to stop.
  std::function<bool()> stop_requested;
  // What the console descriptor has (it is readable): nothing when the
  // console is gone. Unset: a plain read of the descriptor.
  std::function<std::optional<std::string>()> read_console_keys;
  // Take what the console has now, also when its descriptor is not readable:
  // keys that came with the end of the sysop's shell wait in the console.
  void take_console_keys() {
    if (console_fd_ >= 0) read_console();
  }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  std::optional<InputEvent> take(Want want);
  void push(InputEvent event);
  void read_caller();
  void absorb_caller();
  void read_console();
  int poll_timeout(TimePoint now, std::optional<TimePoint> deadline, bool key_wait) const;
  void check_idle(TimePoint now);
  void check_time(TimePoint now);
  bool follows_at_once(TimePoint &last_key, TimePoint now) const;

  CallerLine *caller_;
  int console_fd_;
  LiveFeedSettings settings_;
  CallerInput caller_input_;
  ConsoleInput console_input_;
  std::deque<InputEvent> pending_;
  std::vector<std::pair<int, std::function<void()>>> watched_;
  TimePoint last_caller_byte_{}, last_console_byte_{}, idle_since_{};
  TimePoint last_caller_key_{}, last_console_key_{};
  std::chrono::system_clock::time_point last_key_ = std::chrono::system_clock::now();
  bool warned_ = false;
  bool in_melody_ = false;
  std::optional<TimePoint> time_limit_;
  std::function<void()> on_time_up_;
  std::chrono::milliseconds time_warning_lead_{0};
  bool time_warned_ = true;
  std::function<void(int)> on_time_warning_;
  std::optional<std::chrono::steady_clock::duration> time_held_;  // what was left when the clock stopped

};

}  // namespace platform
