// What a live call needs of the sysop's side: a place to show the node's
// local screen, the sysop's keys, the Scroll Lock state, a shell, and word
// of where the call is. The terminal of `wendahost node` is one such console
// (SysopConsole); a board's call process has its link to the board instead.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/screen.h"

namespace platform {

// Where a call stands: a value the platform steers by, set where the call
// knows it. The consoles make the words they show of it (where_text).
enum class CallState : uint8_t {
  Unknown,   // a report from a peer that tells no state: the words it showed are all there is
  Login,     // at the login
  HostMenu,  // at the host's menu, or between modules
  Module,    // in a module the host knows nothing more of: place is its name
  Reason,    // the pager asks for the page's reason
  Paging,    // the sysop is being alerted: the melody plays or its box is up
  Chat,      // in a chat with the sysop
  Message,   // leaving a message for the sysop
  Closing,   // at the pager's last screen
  Door,      // a door process runs a module for another board: place is its name
};

// Where a call stands, as the board's node table shows it.
struct CallReport {
  std::string caller;  // "" while nobody has logged in
  CallState state = CallState::Unknown;
  // The words that go with the state: the module's name (Module, Door), or
  // what a peer that tells no state showed (Unknown); else "".
  std::string place;
  std::string reason;  // the page reason, UTF-8
  bool local = false;
  // A real page's reason (UTF-8) while its end has not been told to
  // PageAnsweredCommand: whoever outlives a lost call tells it.
  std::optional<std::string> open_page;
  std::chrono::system_clock::time_point last_key{};
  bool paging() const { return state == CallState::Paging; }
  bool chat() const { return state == CallState::Chat; }
  bool operator==(const CallReport &) const = default;
};

// What the sysop asked of the call from outside its own keys.
enum class ConsoleOrder { HangUp, LockOut };

class CallConsole {
 public:
  virtual ~CallConsole() = default;
  // The sysop's keyboard to poll, or -1; read_keys() takes what it has:
  // nothing when the keyboard is gone, "" when nothing was for the keys.
  virtual int input_fd() const = 0;
  virtual std::optional<std::string> read_keys() = 0;
  // Whether the console shows the screen (else plain lines for the sysop).
  virtual bool drawing() const = 0;
  // Readable when the console wants attention; call woke() then.
  virtual int wake_fd() const = 0;
  virtual void woke() = 0;
  // The node is to stop (Ctrl-C, a termination signal, the board gone).
  virtual bool stop_requested() const = 0;
  // Bring the sysop's view up to the screen and the status line.
  virtual void show(const Screen &local, const std::string &status) = 0;
  // Whether show() uses the status line: a console that draws its own gets "".
  virtual bool shows_status() const { return true; }
  // A line for the sysop outside the screen.
  virtual void note(const std::string &line) = 0;
  // The plain caller's side of a local login on a console that does not draw.
  virtual void caller_text(std::string_view bytes) = 0;
  // Menu function 7.
  virtual void run_shell() = 0;
  virtual bool scroll_lock() const = 0;
  virtual void toggle_scroll_lock() = 0;
  // Where the call stands now (before each key wait); how it ended, once.
  virtual void report(const CallReport &report) { (void)report; }
  // named: the name a caller gave who was refused at the login, for the calls log.
  virtual void report_end(const std::string &how, const std::string &named) { (void)how, (void)named; }
  // The chat's text as it goes (a Chat frame's what, side "caller" or
  // "sysop", UTF-8 text), for a console that shows the chat as text.
  virtual void chat_text(const std::string &what, const std::string &side, const std::string &text) {
    (void)what, (void)side, (void)text;
  }
  // An order of the sysop's waiting since the last look, if any.
  virtual std::optional<ConsoleOrder> take_order() { return std::nullopt; }
  // How soon, in ms, the console wants show() and report() again while
  // nothing happens (a console with a clock on it: every second).
  virtual int refresh_ms() const { return 1000; }
};

}  // namespace platform
