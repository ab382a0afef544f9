// The console's share of a call.
#include "platform/call/console_call.h"

#include "platform/terminal/cp437.h"

namespace platform {

// Bytes for the caller's terminal; with no line the sysop is the caller and
// a console that does not draw shows them as plain lines.
void ConsoleCall::caller_bytes(std::string_view bytes) {
  if (caller_)
    caller_->send(bytes);
  else
    console_.caller_text(bytes);
}

// Log lines also go to a console that does not draw.
void ConsoleCall::log_line(const std::string &line) { console_.note("log: " + cp437_to_utf8(line)); }

// A sysop at a plain console reads of the chat as it begins and ends.
void ConsoleCall::chat_started() { console_.note("Chat begins."); }
void ConsoleCall::chat_ended() { console_.note("Chat ends."); }

// The chat's text goes on to the console in the console protocol's words.
void ConsoleCall::chat_text(const std::string &what, int side, const std::string &text) {
  console_.chat_text(what, side == HOST_CHAT_SYSOP ? "sysop" : side == HOST_CHAT_CALLER ? "caller" : "", text);
}

// And of the hang-up; the call closes the line after.
void ConsoleCall::hang_up() { console_.note("The call is hung up."); }

// The console keeps up with the node while the caller types; an idle
// caller is warned, then told why the line closes, on a line of its own.
void ConsoleCall::hook(LiveFeed &feed) {
  feed_ = &feed;
  feed.before_wait = [this] { refresh(); };
  feed.refresh_ms = [this] { return console_.refresh_ms(); };
  feed.on_scroll_lock = [this] {
    console_.toggle_scroll_lock();
    if (node_) node_->set_scroll_lock(console_.scroll_lock());
  };
  feed.on_idle_warning = [this](int seconds_left) {
    if (!node_) return;
    node_->say("\x0a\x04" "Are you still there? The line closes in " + std::to_string(seconds_left) +
                " seconds.\x07\x0a");
  };
  feed.on_idle_timeout = [this] {
    if (!node_) return;
    node_->say("\x0a\x04No key for too long: the line closes now.\x07\x0a");
    node_->settle_caller();
    node_->log("Idle caller disconnected");
    ended_ = "idle caller disconnected";
  };
  feed.stop_requested = [this] { return console_.stop_requested(); };
  feed.read_console_keys = [this] { return console_.read_keys(); };
  if (console_.wake_fd() >= 0) feed.watch(console_.wake_fd(), [this] { console_.woke(); });
}

// Orders first: a hang-up from the table ends the wait before the console shows it.
void ConsoleCall::refresh() {
  if (auto order = console_.take_order()) obey(*order);
  console_.report(where());
  if (node_) {
    node_->set_scroll_lock(console_.scroll_lock());
    console_.show(node_->local_screen(), console_.shows_status() ? status() : std::string());
  }
}

// Esc's quiet time as the caller's program asked; the idle times from the settings.
LiveFeedSettings live_feed_settings(const HostSettings &settings, int esc_ms) {
  LiveFeedSettings s;
  s.esc_ms = esc_ms;
  s.idle_seconds = settings.idle_seconds;
  s.idle_warning_seconds = settings.idle_warning_seconds;
  return s;
}

}  // namespace platform
