// The sysop's console of a node run as a board of one.
#include "platform/console/node_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <vector>

#include "platform/console/console_input.h"
#include "platform/console/console_order.h"
#include "platform/console/console_table.h"
#include "platform/console/sysop_console.h"
#include "platform/terminal/caller_input.h"

namespace platform {
namespace {
// The board's last log lines told after the terminal is given back, when it went by itself.
constexpr size_t kUnseenKept = 20;

// Hours, minutes and seconds.
std::string clock_text(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// The screen the node shows while nobody calls.
Screen waiting_screen(const NodeConsoleOptions &o) {
  Screen waiting;
  waiting.write("\x0c\x03WendaHost\x07 node " + std::to_string(o.node) + ": waiting for a caller on " + o.where +
                ".\x0a\x0a"
                "Keys during a call:\x0a"
                "  Esc and a letter   Alt and that letter (Alt-J shell, Alt-H hang up...)\x0a"
                "  Esc and C          break in with a chat, where no module takes Alt-C\x0a"
                "  F12                Scroll Lock on or off: quiet pages\x0a"
                "  Ctrl-C             stop the node\x0a");
  return waiting;
}

class NodeConsole {
 public:
  NodeConsole(FrameChannel &board, const NodeConsoleOptions &o) : board_(board), o_(o), waiting_(waiting_screen(o)) {}
  int run();

 private:
  void board_frame(const Frame &frame);
  void keys(const std::string &bytes);
  void log_lines();
  std::string status() const;
  const NodeRow *row() const;

  FrameChannel &board_;
  NodeConsoleOptions o_;
  Screen waiting_, view_;
  bool view_known_ = false;
  ConsoleTable table_;
  std::optional<SysopConsole> term_;
  ConsoleInput between_calls_;
  std::string log_;  // the board's log, up to a line's end
  std::deque<std::string> unseen_;  // its last lines, which a drawing console does not show
  std::optional<bool> led_;  // the Scroll Lock LED of a Linux virtual console, as last seen
};

// The node's row of the board's last table; null while it is free.
const NodeRow *NodeConsole::row() const {
  for (const NodeRow &r : table_.nodes)
    if (r.node == o_.node && r.busy) return &r;
  return nullptr;
}

// The node's status line, as its call stands in the board's table.
std::string NodeConsole::status() const {
  std::string lock = " | Scroll Lock " + std::string(table_.scroll_lock ? "on" : "off") + " (F12) | Sound: " +
                     o_.sound;
  const NodeRow *r = row();
  if (!r) return " Node " + std::to_string(o_.node) + " | waiting" + lock;
  std::string who = !r->call.caller.empty() ? cp437_from_typed_utf8(r->call.caller)
                    : r->call.local          ? "local login"
                                             : "logging in";
  std::string state = r->call.chat() ? "Chat" : r->call.paging() ? "Paging" : "-";
  std::string text = " Node " + std::to_string(o_.node) + " | " + who + " | " + clock_text(r->online) + " | " +
                     state + lock;
  for (char &c : text)  // no control byte gets through
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// One frame from the board.
void NodeConsole::board_frame(const Frame &frame) {
  switch (frame.kind) {
    case FrameKind::Table:
      if (std::optional<ConsoleTable> table = table_from_frame(frame)) table_ = std::move(*table);
      if (!row()) view_known_ = false;  // the next call draws its own screen
      break;
    case FrameKind::Screen:
      if (frame_node(frame) == o_.node) view_known_ = screen_from_frame(frame, view_);
      break;
    case FrameKind::Note:
      if (frame_node(frame) == o_.node) term_->note(std::string(frame_keys(frame)));
      break;
    case FrameKind::Bell: {
      ssize_t ignored = ::write(1, "\a", 1);
      (void)ignored;
      break;
    }
    case FrameKind::Order:
      if (std::optional<Order> order = order_from_frame(frame); order && order->kind == Order::Kind::Shell) {
        term_->run_shell();
        board_.send(order_frame({Order::Kind::ShellDone, order->node}));
      }
      break;
    default: break;
  }
}

// The sysop's keys: the call's while one is there; between calls only Scroll Lock means something.
void NodeConsole::keys(const std::string &bytes) {
  if (row()) {
    board_.send(keys_frame(o_.node, bytes));
    return;
  }
  between_calls_.feed(bytes);
  while (between_calls_.has_key())
    if (between_calls_.pop_key().kind == ConsoleKey::Kind::ScrollLock)
      board_.send(order_frame({Order::Kind::ScrollToggle}));
}

// The board's own log lines, told as the call's lines are.
void NodeConsole::log_lines() {
  char buffer[4096];
  ssize_t n = ::read(o_.log_fd, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(o_.log_fd);
    o_.log_fd = -1;
    return;
  }
  log_.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = log_.find('\n')) != std::string::npos; log_.erase(0, end + 1)) {
    term_->note(log_.substr(0, end));
    if (!term_->drawing()) continue;
    unseen_.push_back(log_.substr(0, end));
    if (unseen_.size() > kUnseenKept) unseen_.pop_front();
  }
}

// Until the board is gone: its frames, the sysop's keys, the signals.
int NodeConsole::run() {
  term_.emplace(0, 1);
  board_.send(json_frame(FrameKind::Hello, {{"version", 1}}));
  board_.send(order_frame({Order::Kind::View, o_.node}));
  bool stop_sent = false;
  int keyboard = term_->input_fd();
  auto last_key = std::chrono::steady_clock::now();
  while (board_.open()) {
    if (SysopConsole::stop_signalled() && !stop_sent) {
      board_.send(order_frame({Order::Kind::Stop}));  // the board closes the call, then goes
      stop_sent = true;
    }
    // On a Linux virtual console the real Scroll Lock key rules, as the board's F12 would.
    if (std::optional<bool> led = term_->scroll_lock_led(); led && led != led_) {
      board_.send(order_frame({Order::Kind::ScrollSet, 0, *led}));
      led_ = led;
    }
    term_->show(row() && view_known_ ? view_ : waiting_, status());
    std::vector<pollfd> fds = {{board_.fd(), static_cast<short>(POLLIN | (board_.wants_write() ? POLLOUT : 0)), 0},
                               {term_->wake_fd(), POLLIN, 0},
                               {keyboard, POLLIN, 0},
                               {o_.log_fd, POLLIN, 0}};
    bool esc = between_calls_.esc_pending();
    int n = ::poll(fds.data(), fds.size(), esc ? static_cast<int>(kLoneEsc.count()) : 500);
    if (n < 0 && errno != EINTR) break;
    if (n < 0) continue;
    if (fds[0].revents & POLLOUT) board_.flush();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!board_.read_ready()) break;
      while (auto frame = board_.next()) board_frame(*frame);
    }
    if (fds[1].revents & POLLIN) term_->woke();
    if (keyboard >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::optional<std::string> bytes = term_->read_keys();
      if (!bytes) keyboard = -1;  // no keyboard any more: the node goes on
      else keys(*bytes);
      last_key = std::chrono::steady_clock::now();
    }
    if (o_.log_fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) log_lines();
    if (esc && std::chrono::steady_clock::now() - last_key >= kLoneEsc) between_calls_.idle();
  }
  // The board's last words; a process of its that lingers holds up nobody for long.
  for (int waited = 0; o_.log_fd >= 0 && waited < 2000; waited += 100) {
    pollfd p{o_.log_fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) log_lines();
  }
  term_.reset();
  // A board that went without being asked to says why in its last lines.
  if (!stop_sent)
    for (const std::string &line : unseen_) std::cerr << line << "\n";
  return 0;
}
}  // namespace

int run_node_console(FrameChannel &board, const NodeConsoleOptions &options) {
  NodeConsole console(board, options);
  return console.run();
}

}  // namespace platform
