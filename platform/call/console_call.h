// What every call with the sysop's console beside it does alike, a board's
// call and a door's: the caller's bytes down the line (or, with no line, to
// the console as plain text), log lines and the chat's events as notes for
// a console that does not draw, and the live feed's moments: the console
// brought up to date before each wait, Scroll Lock, the idle caller.
#pragma once
#include <string>
#include <string_view>

#include "platform/call/live_feed.h"
#include "platform/console/call_console.h"
#include "platform/services/host_settings.h"
#include "platform/services/node.h"
#include "platform/transport/caller_line.h"

namespace platform {

class ConsoleCall : public NodeObserver {
 public:
  // caller null: the sysop at the console is the caller.
  ConsoleCall(CallConsole &console, CallerLine *caller) : console_(console), caller_(caller) {}

  void caller_bytes(std::string_view bytes) override;
  void log_line(const std::string &line) override;
  void chat_started() override;
  void chat_ended() override;
  void chat_text(const std::string &what, int side, const std::string &text) override;
  void hang_up() override;

 protected:
  // Connect the feed's moments to the call; feed_ is the feed from now on.
  void hook(LiveFeed &feed);
  // Before each key wait: the sysop's orders from outside, then the console.
  virtual void refresh();
  // The console's status line.
  virtual std::string status() const = 0;
  // Where the call stands, for the consoles' node table.
  virtual CallReport where() const = 0;
  // The sysop hangs up or locks out the caller from a console's table.
  virtual void obey(ConsoleOrder order) = 0;

  CallConsole &console_;
  CallerLine *caller_;
  LiveFeed *feed_ = nullptr;  // the call's keys, while it has them
  Node *node_ = nullptr;      // the node serving the caller now, if one is
  std::string ended_;         // how the call ended, once that is known
};

// The feed's timing as the board's settings give it.
LiveFeedSettings live_feed_settings(const HostSettings &settings, int esc_ms);

}  // namespace platform
