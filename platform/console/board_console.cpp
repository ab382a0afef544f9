// The board's sysop console.
#include "platform/console/board_console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/console/console_input.h"
#include "platform/console/console_protocol.h"
#include "platform/console/sysop_console.h"
#include "platform/base/system_tree.h"
#include "platform/storage/message_base.h"
#include "platform/terminal/caller_input.h"

namespace platform {
namespace {
constexpr unsigned char kLeaveView = 0x1d;  // Ctrl-]
constexpr int kTableRows = 11;               // node rows on the table

enum class Mode { Table, View, Messages, Reading };

// What the console shows and what the sysop is typing.
struct ConsoleState {
  nlohmann::json table = nlohmann::json::object();
  Mode mode = Mode::Table;
  int viewing = 0;
  Screen view;
  bool view_known = false;
  std::string typed;        // a node number being typed
  char command = 0;         // 'H' or 'K' waiting for its node number; 'S' waiting for yes
  int confirm_node = 0;     // asked "(y/n)" for this node
  std::string notice;
  std::vector<StoredMessage> messages;
  size_t reading = 0;
  std::set<int> paging;     // nodes paging at the last table
  std::vector<int> page_order;  // oldest page first
};

// UTF-8 from the board as the screen model's code page 437.
std::string cp(const nlohmann::json &j, const char *key) {
  return cp437_from_typed_utf8(j.is_object() ? j.value(key, std::string()) : std::string());
}

// Text cut or padded to a width.
std::string fit(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

// Seconds as HH:MM:SS.
std::string clock_of(int64_t s) {
  if (s < 0) s = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return text;
}

// The row of one busy node.
std::string node_row(const nlohmann::json &n) {
  std::string caller = cp(n, "caller");
  if (caller.empty()) caller = n.value("local", false) ? "(local login)" : "(logging in)";
  std::string colour = n.value("paging", false) ? "\x04" : n.value("chat", false) ? "\x06" : "\x07";
  return colour + fit(std::to_string(n.value("node", 0)), 5) + " " + fit(caller, 26) + " " +
         fit(cp(n, "where"), 20) + " " + clock_of(n.value("online", int64_t{0})) + "  " +
         clock_of(n.value("idle", int64_t{0})) + "\x0a";
}

// The node table, pages, last callers and keys, as host text for a screen
// model: 24 rows, all a console of 24 or 25 rows shows beside its status.
Screen draw_table(const ConsoleState &s) {
  Screen screen;
  const nlohmann::json &t = s.table;
  std::string text = "\x0c\x03 WendaHost board\x07  " + fit(cp(t, "sysdir"), 40) + "\x0a";
  text += " Callers dial: " + fit(cp(t, "dial"), 64) + "\x0a " + fit(cp(t, "ssh"), 78) + "\x0a";
  text += "\x02 Node  Caller                     Where                Online    Idle\x0a";
  std::vector<std::string> rows;
  const nlohmann::json nodes = t.value("nodes", nlohmann::json::array());
  for (size_t i = 0; i < nodes.size();) {
    if (nodes[i].value("busy", false)) {
      rows.push_back(" " + node_row(nodes[i]));
      ++i;
      continue;
    }
    size_t j = i;
    while (j < nodes.size() && !nodes[j].value("busy", false)) ++j;
    std::string range = std::to_string(i + 1) + (j - i > 1 ? "-" + std::to_string(j) : "");
    rows.push_back("\x07 " + fit(range, 5) + " waiting for a caller\x0a");
    i = j;
  }
  for (size_t i = 0; i < rows.size() && i < kTableRows; ++i) {
    if (i == kTableRows - 1 && rows.size() > kTableRows) {
      text += "\x07 ... and " + std::to_string(rows.size() - i) + " rows more\x0a";
      break;
    }
    text += rows[i];
  }
  for (size_t i = std::min<size_t>(rows.size(), kTableRows); i < kTableRows; ++i) text += "\x0a";
  // Two rows of pages, the oldest first; a third page and more are counted on the second row.
  size_t room = s.page_order.size() > 2 ? 1 : 2, shown = 0;
  for (int node : s.page_order)
    for (const auto &n : nodes)
      if (n.value("node", 0) == node && shown < room) {
        text += "\x04 PAGE\x07 from node " + std::to_string(node) + ", " + cp(n, "caller") + ": " +
                fit(cp(n, "reason"), 40) + "\x0a";
        ++shown;
      }
  if (s.page_order.size() > 2) text += "\x04 ... and " + std::to_string(s.page_order.size() - shown) + " more pages\x0a", ++shown;
  text += std::string(2 - std::min<size_t>(shown, 2), '\x0a');
  text += "\x02 Last callers\x0a";
  const nlohmann::json calls = t.value("last_calls", nlohmann::json::array());
  for (size_t i = 0; i < 3; ++i) {
    if (i < calls.size()) {
      const auto &c = calls[i];
      std::string who = cp(c, "caller");
      text += "\x07 " + fit(c.value("start", std::string()), 19) + "  node " + fit(std::to_string(c.value("node", 0)), 4) +
              fit(who.empty() ? "-" : who, 26) + " " + fit(c.value("how", std::string("on line")), 16);
    }
    text += "\x0a";
  }
  text += "\x07 Messages for the sysop: " + std::to_string(t.value("messages", 0)) + " (\x01" +
          std::to_string(t.value("unread", 0)) + " unread\x07)   Scroll Lock " +
          (t.value("scroll_lock", false) ? "on" : "off") + " (F12)   Sound: " + cp(t, "sound") + "\x0a";
  text += "\x03 Node+Enter\x07 view \x03L\x07 local \x03M\x07 messages \x03H/K\x07+node hang up/lock out "
          "\x03" "D\x07 detach \x03S\x07 stop\x0a";
  std::string prompt;
  if (s.command == 'S') prompt = "Stop the board and every call? (y/n)";
  else if (s.confirm_node) prompt = std::string(s.command == 'H' ? "Hang up" : "Lock out the caller of") + " node " +
                                    std::to_string(s.confirm_node) + "? (y/n)";
  else if (s.command) prompt = std::string(s.command == 'H' ? "Hang up" : "Lock out") + " node: " + s.typed;
  else if (!s.typed.empty()) prompt = "View node: " + s.typed;
  else prompt = s.notice;
  text += "\x01 " + prompt;
  screen.write(text);
  return screen;
}

// The sysop's messages, newest first, or one of them whole.
Screen draw_messages(const ConsoleState &s) {
  Screen screen;
  if (s.mode == Mode::Reading && s.reading < s.messages.size()) {
    const StoredMessage &m = s.messages[s.reading];
    std::string text = "\x0c\x03 From\x07 " + cp437_from_typed_utf8(m.from) + "  \x03To\x07 " + cp437_from_typed_utf8(m.to) +
                       "  \x03" + m.date + "\x0a\x03 Subject\x07 " + cp437_from_typed_utf8(m.subject) + "\x0a\x0a";
    int lines = 0;
    std::string body = cp437_from_typed_utf8(m.text);
    for (size_t at = 0; at <= body.size() && lines < 19; ++lines) {
      size_t end = m.text.empty() ? std::string::npos : body.find('\n', at);
      std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      text += " " + fit(line, 78) + "\x0a";
      if (end == std::string::npos) break;
      at = end + 1;
    }
    screen.write(text);
    screen.goto_xy(1, 25);
    screen.write("\x01 Any key: back to the list");
    return screen;
  }
  std::string text = "\x0c\x03 Messages for the sysop\x07 (newest first)\x0a\x0a";
  for (size_t i = 0; i < s.messages.size() && i < 20; ++i) {
    const StoredMessage &m = s.messages[i];
    text += std::string(m.read ? "\x07" : "\x01") + fit(std::to_string(i + 1), 4) + (m.read ? "  " : "* ") +
            fit(cp437_from_typed_utf8(m.from), 22) + " " + fit(cp437_from_typed_utf8(m.subject), 30) + " " + m.date.substr(0, 16) +
            "\x0a";
  }
  if (s.messages.empty()) text += "\x07 No messages.\x0a";
  screen.write(text);
  screen.goto_xy(1, 25);
  screen.write("\x01 Number+Enter reads (* unread); Esc or Ctrl-] back: " + s.typed);
  return screen;
}

// The status line under the screen.
std::string status_line(const ConsoleState &s) {
  int busy = 0, nodes = 0;
  for (const auto &n : s.table.value("nodes", nlohmann::json::array())) {
    ++nodes;
    busy += n.value("busy", false) ? 1 : 0;
  }
  std::string pages = s.page_order.empty() ? "" : " | PAGE from node " + std::to_string(s.page_order.front()) + "!";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  if (s.mode == Mode::View) {
    std::string who = "free", where;
    for (const auto &n : s.table.value("nodes", nlohmann::json::array()))
      if (n.value("node", 0) == s.viewing && n.value("busy", false)) {
        who = cp(n, "caller");
        where = " | " + cp(n, "where") + " | " + clock_of(n.value("online", int64_t{0}));
      }
    return " Ctrl-] back | Node " + std::to_string(s.viewing) + " | " + who + where + pages + " | Scroll Lock " +
           (s.table.value("scroll_lock", false) ? "on" : "off");
  }
  return " WendaHost board | " + std::to_string(busy) + " of " + std::to_string(nodes) + " nodes busy" + pages +
         " | " + clock;
}

}  // namespace

// Connect to the board's (or a door's) console socket; -1 with the reason.
int connect_board(const std::filesystem::path &sysdir, const std::filesystem::path &socket, std::string &error) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string path = socket.empty() ? console_socket_path(sysdir).string() : socket.string();
  if (path.size() >= sizeof sa.sun_path) {
    error = "the board's directory path is too long for its console socket";
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    error = (socket.empty() ? "no board runs on " + sysdir.string() : "nothing serves " + path) + " (" +
            std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

namespace {
// The board's greeting, within a few seconds; nothing when it refused us.
std::optional<nlohmann::json> await_hello(FrameChannel &channel, std::string &error) {
  for (int waited = 0; waited < 5000 && channel.open(); waited += 100) {
    while (auto frame = channel.next()) {
      if (frame->kind != FrameKind::Hello) continue;
      nlohmann::json hello = frame_json(*frame);
      if (hello.is_object() && hello.contains("refused")) {
        error = "the board refused this console: " + hello.value("refused", std::string());
        return std::nullopt;
      }
      return hello;
    }
    pollfd p{channel.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) channel.read_ready();
  }
  error = "the board did not greet this console";
  return std::nullopt;
}

class BoardConsole {
 public:
  BoardConsole(const BoardConsoleOptions &o, FrameChannel &channel) : options_(o), channel_(channel) {}
  int run();
  bool stopping() const { return stop_board_; }
  bool gone() const { return gone_; }
  // A frame from the board, and what the console shows then (without a terminal).
  void take(const Frame &frame) { board_frame(frame); }
  std::string shown() const;

 private:
  void board_frame(const Frame &frame);
  void new_table(nlohmann::json table);
  void keys(std::string_view bytes);
  void table_key(const ConsoleKey &key);
  void messages_key(const ConsoleKey &key);
  void order(const nlohmann::json &o) { channel_.send(json_frame(FrameKind::Order, o)); }
  void view(int node);
  void open_messages();
  void draw();
  void bell();

  BoardConsoleOptions options_;
  FrameChannel &channel_;
  std::optional<SysopConsole> term_;
  ConsoleInput input_;
  ConsoleState s_;
  bool done_ = false, stop_board_ = false;
  bool gone_ = false;  // the board (or door) went away under the console
};

// Ring the terminal's bell.
void BoardConsole::bell() {
  if (!term_) return;
  ssize_t ignored = ::write(1, "\a", 1);
  (void)ignored;
}

// A frame from the board.
void BoardConsole::board_frame(const Frame &frame) {
  switch (frame.kind) {
    case FrameKind::Table: new_table(frame_json(frame)); break;
    case FrameKind::Screen:
      if (s_.mode == Mode::View && frame_node(frame) == s_.viewing) s_.view_known = screen_from_frame(frame, s_.view);
      break;
    case FrameKind::Bell: bell(); break;
    case FrameKind::Order: {
      nlohmann::json o = frame_json(frame);
      if (!o.is_object()) break;
      if (o.value("do", "") == "view") {
        s_.viewing = o.value("node", 0);
        s_.mode = Mode::View;
        s_.view_known = false;
      }
      if (o.value("do", "") == "notice") s_.notice = cp437_from_typed_utf8(o.value("text", std::string()));
      break;
    }
    default: break;
  }
}

// A new table: pages that began ring the bell; a viewed node that came free goes back to the table.
void BoardConsole::new_table(nlohmann::json table) {
  if (!table.is_object()) return;
  std::set<int> paging;
  bool viewed_busy = false;
  for (const auto &n : table.value("nodes", nlohmann::json::array())) {
    int node = n.value("node", 0);
    if (n.value("paging", false)) paging.insert(node);
    if (node == s_.viewing && n.value("busy", false)) viewed_busy = true;
  }
  for (int node : paging)
    if (!s_.paging.count(node)) {
      s_.page_order.push_back(node);
      bell();
    }
  std::erase_if(s_.page_order, [&](int node) { return !paging.count(node); });
  s_.paging = paging;
  s_.table = std::move(table);
  if (s_.mode == Mode::View && !viewed_busy && s_.view_known) {
    s_.notice = "The call on node " + std::to_string(s_.viewing) + " is over.";
    view(0);
  }
}

// Show one node (0: back to the table).
void BoardConsole::view(int node) {
  s_.viewing = node;
  s_.mode = node ? Mode::View : Mode::Table;
  s_.view_known = false;
  s_.view = Screen();
  order({{"do", "view"}, {"node", node}});
}

// The sysop's messages, read anew from the message base.
void BoardConsole::open_messages() {
  MessageBase base(SystemTree(options_.sysdir).file("MESSAGES.DB"));
  s_.messages = base.for_sysop(s_.table.value("sysop", std::string()), s_.table.value("msg_area", 1));
  s_.mode = Mode::Messages;
  s_.typed.clear();
}

// The sysop's bytes: to the viewed node, else to the console's own keys.
void BoardConsole::keys(std::string_view bytes) {
  while (!bytes.empty()) {
    if (s_.mode == Mode::View) {
      size_t leave = bytes.find(static_cast<char>(kLeaveView));
      std::string_view to_node = bytes.substr(0, leave);
      if (!to_node.empty()) channel_.send(keys_frame(s_.viewing, to_node));
      if (leave == std::string_view::npos) return;
      bytes.remove_prefix(leave + 1);
      view(0);
      continue;
    }
    input_.feed(bytes.substr(0, 1));
    bytes.remove_prefix(1);
    while (input_.has_key() && s_.mode != Mode::View) {
      ConsoleKey key = input_.pop_key();
      if (s_.mode == Mode::Table) table_key(key);
      else messages_key(key);
    }
  }
}

// A key on the table.
void BoardConsole::table_key(const ConsoleKey &key) {
  if (key.kind == ConsoleKey::Kind::ScrollLock) {
    order({{"do", "scroll"}});
    return;
  }
  int c = key.kind == ConsoleKey::Kind::Local ? key.code : 0;
  int upper = c > 0 && c < 128 ? std::toupper(c) : c;
  s_.notice.clear();
  if (s_.command == 'S' || s_.confirm_node) {
    if (upper == 'Y' && s_.command == 'S') {
      order({{"do", "stop"}});
      stop_board_ = done_ = true;
    } else if (upper == 'Y') {
      order({{"do", s_.command == 'H' ? "hangup" : "lockout"}, {"node", s_.confirm_node}});
    }
    s_.command = 0;
    s_.confirm_node = 0;
    s_.typed.clear();
    return;
  }
  if (c >= '0' && c <= '9' && s_.typed.size() < 4) {
    s_.typed += static_cast<char>(c);
    return;
  }
  if (c == 8 && !s_.typed.empty()) {
    s_.typed.pop_back();
    return;
  }
  if (c == 27) {
    s_.typed.clear();
    s_.command = 0;
    return;
  }
  if (c == 13) {
    int node = s_.typed.empty() ? (s_.page_order.empty() ? 0 : s_.page_order.front()) : std::atoi(s_.typed.c_str());
    s_.typed.clear();
    int nodes = static_cast<int>(s_.table.value("nodes", nlohmann::json::array()).size());
    if (s_.command) {
      if (node >= 1 && node <= nodes) s_.confirm_node = node;
      else s_.command = 0;
      return;
    }
    if (node >= 1 && node <= nodes) view(node);
    else if (node) s_.notice = "There is no node " + std::to_string(node) + ".";
    return;
  }
  switch (upper) {
    case 'H': case 'K': s_.command = static_cast<char>(upper); s_.typed.clear(); break;
    case 'L': order({{"do", "local"}}); break;
    case 'M': open_messages(); break;
    case 'D': done_ = true; break;
    case 'S': s_.command = 'S'; break;
    default: break;
  }
}

// A key in the messages.
void BoardConsole::messages_key(const ConsoleKey &key) {
  int c = key.kind == ConsoleKey::Kind::Local ? key.code : 0;
  if (s_.mode == Mode::Reading) {
    s_.mode = Mode::Messages;
    return;
  }
  if (c >= '0' && c <= '9' && s_.typed.size() < 4) {
    s_.typed += static_cast<char>(c);
  } else if (c == 8 && !s_.typed.empty()) {
    s_.typed.pop_back();
  } else if (c == 13 && !s_.typed.empty()) {
    size_t n = static_cast<size_t>(std::atoi(s_.typed.c_str()));
    s_.typed.clear();
    if (n >= 1 && n <= s_.messages.size()) {
      s_.reading = n - 1;
      s_.mode = Mode::Reading;
      MessageBase base(SystemTree(options_.sysdir).file("MESSAGES.DB"));
      base.mark_read(s_.messages[s_.reading].id);
      s_.messages[s_.reading].read = true;
    }
  } else if (c == 27 || c == kLeaveView || std::toupper(c) == 'Q') {
    s_.mode = Mode::Table;
    s_.typed.clear();
  }
}

// Bring the terminal up to what the console shows.
void BoardConsole::draw() {
  if (!term_->drawing()) return;
  if (s_.mode == Mode::View) {
    if (s_.view_known) term_->show(s_.view, status_line(s_));
    else {
      Screen waiting;
      waiting.write("\x0c\x07 Waiting for node " + std::to_string(s_.viewing) + "'s screen...");
      term_->show(waiting, status_line(s_));
    }
  } else if (s_.mode == Mode::Table) {
    term_->show(draw_table(s_), status_line(s_));
  } else {
    term_->show(draw_messages(s_), status_line(s_));
  }
}

// The console's loop: the board's frames, the sysop's keys, signals.
int BoardConsole::run() {
  term_.emplace(0, 1);
  if (options_.door) view(options_.door);  // a door serves one node: its screen at once
  auto last_key = std::chrono::steady_clock::now();
  while (!done_ && channel_.open()) {
    if (SysopConsole::stop_signalled()) {
      if (options_.owns_board) {
        order({{"do", "stop"}});
        stop_board_ = true;
      }
      break;
    }
    draw();
    std::vector<pollfd> fds = {{channel_.fd(), static_cast<short>(POLLIN | (channel_.wants_write() ? POLLOUT : 0)), 0},
                               {term_->wake_fd(), POLLIN, 0},
                               {term_->input_fd(), POLLIN, 0}};
    int n = ::poll(fds.data(), term_->input_fd() >= 0 ? 3 : 2, input_.esc_pending() ? 250 : 500);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLOUT) channel_.flush();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!channel_.read_ready()) break;
      while (auto frame = channel_.next()) board_frame(*frame);
    }
    if (fds[1].revents & POLLIN) term_->woke();
    if (term_->input_fd() >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::optional<std::string> bytes = term_->read_keys();
      if (!bytes) break;
      keys(*bytes);
      last_key = std::chrono::steady_clock::now();
    }
    if (input_.esc_pending() && std::chrono::steady_clock::now() - last_key >= std::chrono::milliseconds(250)) {
      input_.idle();
      while (input_.has_key() && s_.mode != Mode::View) {
        ConsoleKey key = input_.pop_key();
        if (s_.mode == Mode::Table) table_key(key);
        else messages_key(key);
      }
    }
  }
  bool board_gone = !channel_.open();
  gone_ = board_gone && !done_;
  channel_.drain(1000);
  term_.reset();
  if (board_gone && !done_) std::cout << (options_.door ? "The door has ended.\n" : "The board has stopped.\n");
  else std::cout << (stop_board_ ? "The board stops.\n" : "Console detached; the board goes on.\n");
  return 0;
}

// The rows of what the console would draw now, and its status line.
std::string BoardConsole::shown() const {
  Screen screen = s_.mode == Mode::View ? s_.view : s_.mode == Mode::Table ? draw_table(s_) : draw_messages(s_);
  std::string text;
  for (int r = 0; r < kRows; ++r) text += screen.row_text(r) + "\n";
  return text + status_line(s_);
}
}  // namespace

// The board's frames taken in by a console that has nowhere to answer.
std::string console_after_frames(std::string_view stream) {
  FrameChannel nowhere(-1);
  BoardConsole console(BoardConsoleOptions{}, nowhere);
  FrameReader reader;
  reader.feed(stream);
  while (auto frame = reader.next()) console.take(*frame);
  return console.shown();
}

// Attach to the board of the system directory.
int run_board_console(const BoardConsoleOptions &options, bool *board_stopping, bool *gone) {
  std::string error;
  int fd = connect_board(options.sysdir, options.socket, error);
  if (fd < 0) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  FrameChannel channel(fd);
  channel.send(json_frame(FrameKind::Hello, {{"version", 1}}));
  if (!await_hello(channel, error)) {
    std::cerr << "wendahost: " << error << "\n";
    return 1;
  }
  BoardConsole console(options, channel);
  int status = console.run();
  if (board_stopping) *board_stopping = console.stopping();
  if (gone) *gone = console.gone();
  return status;
}

}  // namespace platform
