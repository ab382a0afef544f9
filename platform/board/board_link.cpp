// A call process's link to the board.
#include "platform/board/board_link.h"

#include "platform/base/wake_signals.h"
#include "platform/console/console_table.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {
// A sign of life at least this often: well inside the board's limit (at
// least 25 seconds), and rare enough that idle calls cost next to nothing.
constexpr auto kHeartbeat = std::chrono::seconds(10);
// A watched node's screen may show a clock.
constexpr int kWatchedRefreshMs = 1000;
}  // namespace

// Take over the link; a termination signal ends the call cleanly.
BoardLink::BoardLink(int link_fd, int node) : channel_(link_fd), node_(node) {
  // The board ends its calls with SIGTERM: the call hangs up at its next turn.
  catch_wake_signals({SIGTERM, SIGHUP});
  signal(SIGINT, SIG_IGN);  // Ctrl-C on the board's terminal is the board's business
}

BoardLink::~BoardLink() { drain(); }

// Keys for the node; orders are kept for take_order().
std::optional<std::string> BoardLink::read_keys() {
  if (!channel_.read_ready()) {
    gone_ = true;
    return std::nullopt;
  }
  std::string keys;
  while (auto frame = channel_.next()) {
    if (frame->kind == FrameKind::Keys) keys.append(frame_keys(*frame));
    if (std::optional<Order> o = order_from_frame(*frame)) order(*o);
  }
  return keys;
}

// One order of the board.
void BoardLink::order(const Order &o) {
  switch (o.kind) {
    case Order::Kind::Watch:
      watched_ = o.on;
      screen_sent_ = false;
      break;
    case Order::Kind::ScrollSet: scroll_lock_ = o.on; break;
    case Order::Kind::HangUp: orders_.push_back(ConsoleOrder::HangUp); break;
    case Order::Kind::LockOut: orders_.push_back(ConsoleOrder::LockOut); break;
    case Order::Kind::ShellDone: shell_done_ = o.text; break;
    default: break;  // the others are a console's to the board
  }
}

// Ask the board for the shell and wait for its end: the sysop's keys go to
// his shell meanwhile, orders wait their turn, and the call's last status goes
// up again now and then so that the board does not take it for hung.
void BoardLink::run_shell() {
  shell_done_.reset();
  channel_.send(order_frame({Order::Kind::Shell}));
  auto beat = std::chrono::steady_clock::now();
  while (!shell_done_ && !gone_ && !stop_signalled()) {
    pollfd p{channel_.fd(), static_cast<short>(POLLIN | (channel_.wants_write() ? POLLOUT : 0)), 0};
    int n = ::poll(&p, 1, 1000);
    if (n < 0 && errno != EINTR) break;
    if (p.revents & POLLOUT) channel_.flush();
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!channel_.read_ready()) {
        gone_ = true;
        break;
      }
      // Frames after the shell's end are the call's again (the sysop's next keys): left for read_keys.
      while (!shell_done_)
        if (auto frame = channel_.next()) {
          if (std::optional<Order> o = order_from_frame(*frame)) order(*o);
        } else {
          break;
        }
    }
    if (std::chrono::steady_clock::now() - beat >= kHeartbeat / 2 && !last_status_.empty()) {
      channel_.send(last_status_);
      beat = std::chrono::steady_clock::now();
    }
  }
}

// The signals' wake-up pipe.
int BoardLink::wake_fd() const { return wake_signal_fd(); }

// Empty the wake-up pipe.
void BoardLink::woke() {
  drain_wake_signals();
}

// The board is gone or ends the call.
bool BoardLink::stop_requested() const { return gone_ || stop_signalled(); }

// The screen goes up only while watched, and only when it changed.
void BoardLink::show(const Screen &local, const std::string &) {
  if (!watched_) return;
  std::string frame = screen_frame(node_, local);
  if (screen_sent_ && frame == last_screen_) return;
  channel_.send(frame);
  last_screen_ = std::move(frame);
  screen_sent_ = true;
}

// A line for the sysop goes up whether or not a console views the node
// yet: a call's first lines come before the board's word that one does.
void BoardLink::note(const std::string &line) { channel_.send(note_frame(node_, line)); }

// F12 on a console viewing this node: the board keeps Scroll Lock for all nodes.
void BoardLink::toggle_scroll_lock() {
  scroll_lock_ = !scroll_lock_;
  channel_.send(order_frame({Order::Kind::ScrollSet, 0, scroll_lock_}));
}

// Where the call stands, when it changed or as a sign of life. The report
// comes before every key wait, and its last key moves with every key, but the
// frame carries that to the second: a report the same to the second as the
// one sent is that frame again, and is not built anew for each key.
void BoardLink::report(const CallReport &r) {
  CallReport to_second = r;
  to_second.last_key = std::chrono::floor<std::chrono::seconds>(r.last_key);
  auto now = std::chrono::steady_clock::now();
  bool due = now - status_sent_ >= kHeartbeat;
  if (last_report_ && *last_report_ == to_second) {
    if (due) {
      channel_.send(last_status_);
      status_sent_ = now;
    }
    return;
  }
  last_report_ = std::move(to_second);
  std::string frame = json_frame(FrameKind::Status, r);
  if (frame == last_status_ && !due) return;
  channel_.send(frame);
  last_status_ = std::move(frame);
  status_sent_ = now;
}

// How the call ended, for the calls log.
void BoardLink::report_end(const std::string &how, const std::string &named) {
  nlohmann::json end = {{"how", how}};
  if (!named.empty()) end["caller"] = named;
  channel_.send(json_frame(FrameKind::End, end));
  drain();
}

// The chat's text for the consoles; a key that left a line as it was sends nothing.
void BoardLink::chat_text(const std::string &what, const std::string &side, const std::string &text) {
  std::string *typing = side == "sysop" ? &typing_[0] : side == "caller" ? &typing_[1] : nullptr;
  if (what == "typing" && typing) {
    if (*typing == text) return;
    *typing = text;
  } else if (what == "line" && typing) {
    typing->clear();
  } else if (what == "open" || what == "close") {
    typing_[0].clear();
    typing_[1].clear();
  }
  channel_.send(json_frame(FrameKind::Chat, {{"what", what}, {"side", side}, {"text", text}}));
}

// The oldest order not yet obeyed.
std::optional<ConsoleOrder> BoardLink::take_order() {
  if (orders_.empty()) return std::nullopt;
  ConsoleOrder o = orders_.front();
  orders_.pop_front();
  return o;
}

// Watched: every second; else when the next sign of life is due.
int BoardLink::refresh_ms() const {
  if (watched_) return kWatchedRefreshMs;
  auto due = status_sent_ + kHeartbeat - std::chrono::steady_clock::now();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
}

// The consoles ring their bell.
void BoardLink::ring() { channel_.send(bell_frame(node_)); }

// The page's details go up; which program runs is the board's settings' to say.
std::string BoardLink::ask_alert(const AlertCommand &command) {
  Order order{Order::Kind::Alert};
  order.setting = command.setting;
  for (const auto &[name, value] : command.extra) {
    if (name == "WENDA_CALLER") order.caller = value;
    if (name == "WENDA_REASON") order.text = value;
    if (name == "WENDA_OUTCOME") order.outcome = value;
  }
  channel_.send(order_frame(order));
  return "";
}

}  // namespace platform
