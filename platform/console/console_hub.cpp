// The sysop's consoles, served alike for a board and for a door.
#include "platform/console/console_hub.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/system_tree.h"
#include "platform/storage/message_base.h"

namespace platform {
namespace {
using Steady = std::chrono::steady_clock;
// The table goes out at most this often when something changed, and once a second anyway.
constexpr auto kTableEvery = std::chrono::milliseconds(100);
// The sysop's messages are counted again this often (another node may have posted).
constexpr auto kCountEvery = std::chrono::seconds(3);
// A chat's lines a console starting to view it mid-chat is told again (a phone's pane holds fewer).
constexpr size_t kChatLinesKept = 200;
// Refused consoles held until they hang up; the oldest goes when more come.
constexpr size_t kMostRefused = 8;
// Consoles admitted at one call of accept(), so that the owner's other work is served between.
constexpr int kMostAcceptsPerTurn = 16;

// Milliseconds from now to a moment, rounded up, never below 0.
int ms_until(Steady::time_point at) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Steady::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 24 * 3600 * 1000));
}
}  // namespace

// The consoles learn that what they watched is over when their channels close.
ConsoleHub::~ConsoleHub() {
  for (int fd : refused_) ::close(fd);
}

// A console knocks: only those the gate lets in, as many as the hub serves.
bool ConsoleHub::accept(int listen_fd) {
  for (int taken = 0; taken < kMostAcceptsPerTurn; ++taken) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return errno != EMFILE && errno != ENFILE;
    std::string who;
    if (!console_peer_admitted(fd, setup_.gate, who)) {
      nodes_.log("A console of " + who + " was refused");
      refuse(fd, "this " + setup_.served + " belongs to another user");
    } else if (setup_.most_consoles && consoles_.size() >= setup_.most_consoles) {
      refuse(fd, "the " + setup_.served + " has as many consoles as it serves");
    } else {
      attach(fd, who);
    }
  }
  return true;
}

// A console let in: greeted, and its table due at once.
void ConsoleHub::attach(int fd, const std::string &who) {
  Console console;
  console.channel = std::make_unique<FrameChannel>(fd);
  console.id = ++console_ids_;
  nodes_.watch(fd, false);
  nlohmann::json hello = setup_.hello;
  hello["version"] = 1;
  hello["sysdir"] = setup_.sysdir.string();
  console.channel->send(json_frame(FrameKind::Hello, hello));
  consoles_.push_back(std::move(console));
  nodes_.log("A console of " + who + " attached");
  dirty_ = true;
  table_sent_ = {};
}

// A refused console hears why. Its end stays open until the console hangs
// up: closed at once, it could be gone before the console's own greeting
// arrives, and that console would see only a broken connection.
void ConsoleHub::refuse(int fd, const std::string &why) {
  std::string refusal = json_frame(FrameKind::Hello, {{"refused", why}});
  ssize_t ignored = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  ::shutdown(fd, SHUT_WR);
  if (refused_.size() >= kMostRefused) {
    ::close(refused_.front());
    refused_.pop_front();
  }
  refused_.push_back(fd);
  nodes_.watch(fd, false);
}

// What a refused console still sends is dropped; its end closes with the console's.
void ConsoleHub::refused_read(int fd) {
  char buffer[4096];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
  auto it = std::find(refused_.begin(), refused_.end(), fd);
  if (it == refused_.end()) return;
  refused_.erase(it);
  ::close(fd);
}

// One descriptor's events, whoever of the hub's it is.
void ConsoleHub::event(int fd, uint32_t epoll_events) {
  for (Console &c : consoles_) {
    if (c.channel->fd() != fd) continue;
    if (epoll_events & EPOLLOUT) c.channel->flush();
    if (c.channel->open() && (epoll_events & (EPOLLIN | EPOLLHUP | EPOLLERR))) read_console(c);
    return;
  }
  if (std::find(refused_.begin(), refused_.end(), fd) != refused_.end()) refused_read(fd);
}

// What a console sent.
void ConsoleHub::read_console(Console &console) {
  if (!console.channel->read_ready()) return;
  while (console.channel->open())
    if (auto frame = console.channel->next()) console_frame(console, *frame);
    else break;
}

// One frame from a console; one the hub cannot read ends that console's connection, nothing else.
void ConsoleHub::console_frame(Console &console, const Frame &frame) {
  if (frame.kind == FrameKind::Keys && frame.payload.size() >= 2) {
    int node = frame_node(frame);
    // Keys reach only the node the console views, and only while a call is there.
    if (node != console.viewing || !nodes_.serves(node)) return;
    kept_[node].keyed_by = console.id;
    nodes_.keys(node, frame);
    return;
  }
  if (frame.kind == FrameKind::Hello) return;
  if (frame.kind == FrameKind::Melody) {
    console.channel->send(frame_bytes(FrameKind::Melody, nodes_.melody()));
    return;
  }
  if (std::optional<ConsoleHolder> holder = holder_from_frame(frame)) {
    if (!console.holder.empty()) return;  // said once; a console does not change whom it serves
    console.holder = holder->user + (holder->from.empty() ? "" : " from " + holder->from);
    nodes_.log("The console attached is " + holder->user + "'s" + (holder->from.empty() ? "" : ", from " + holder->from));
    return;
  }
  if (std::optional<Order> order = order_from_frame(frame)) {
    order_from_console(console, *order);
    return;
  }
  // A well-formed order of a later console's is passed over, not taken for a broken stream.
  if (frame.kind == FrameKind::Order && frame_json(frame).is_object()) return;
  nodes_.log("A console sent a frame the " + setup_.served + " cannot read (kind " + std::to_string(static_cast<int>(frame.kind)) +
             "); it is cut off");
  console.channel->close();
}

// The sysop's orders from the table.
void ConsoleHub::order_from_console(Console &console, const Order &order) {
  int node = order.node;
  switch (order.kind) {
    case Order::Kind::View: view(console, node); break;
    case Order::Kind::HangUp:
    case Order::Kind::LockOut:
      if (nodes_.busy(node)) nodes_.order(node, order);
      break;
    case Order::Kind::Local: {
      int local = nodes_.local_login();
      if (local == 0) console.channel->send(order_frame({Order::Kind::Notice, 0, false, "Every node is busy."}));
      if (local < 0) console.channel->send(order_frame({Order::Kind::Notice, 0, false, "No local login here."}));
      if (local <= 0) break;
      console.channel->send(order_frame({Order::Kind::View, local}));
      view(console, local);
      break;
    }
    case Order::Kind::ScrollToggle: set_scroll_lock(!scroll_lock_); break;
    case Order::Kind::ScrollSet: set_scroll_lock(order.on); break;
    case Order::Kind::Stop: nodes_.stop(); break;
    case Order::Kind::ShellDone: {
      auto kept = kept_.find(node);
      if (kept == kept_.end() || kept->second.shell_by != console.id || !nodes_.busy(node)) break;
      kept->second.shell_by = 0;
      nodes_.shell_over(node, order.text);
      break;
    }
    case Order::Kind::Watch:
    case Order::Kind::Notice:
    case Order::Kind::Shell:
    case Order::Kind::Alert: break;  // a call's words or the hub's own to others, not a console's
  }
}

// A console views a node (0 or one not served: the table); the screen and open chat it missed.
void ConsoleHub::view(Console &console, int node) {
  console.viewing = nodes_.serves(node) ? node : 0;
  for (auto &[n, kept] : kept_)
    if (!viewed(n)) kept.screen.clear();
  nodes_.viewing_changed();
  if (!console.viewing) return;
  const Kept &kept = kept_[console.viewing];
  if (!kept.screen.empty()) console.channel->send(kept.screen);
  replay_chat(console, console.viewing);
}

// The open chat of a node, told again to a console that starts viewing it.
void ConsoleHub::replay_chat(Console &console, int node) {
  const Kept &kept = kept_[node];
  if (!kept.chat_open) return;
  console.channel->send(json_frame(FrameKind::Chat, {{"what", "open"}, {"side", ""}, {"text", ""}, {"node", node}}));
  for (const nlohmann::json &line : kept.chat_lines) console.channel->send(json_frame(FrameKind::Chat, line));
  for (const auto &[side, typing] : kept.chat_typing) console.channel->send(json_frame(FrameKind::Chat, typing));
}

// Whether some console views node (a console on the table views none).
bool ConsoleHub::viewed(int node) const {
  return node != 0 && std::any_of(consoles_.begin(), consoles_.end(), [node](const Console &c) { return c.viewing == node; });
}

// A node's screen to the consoles viewing it; the same screen twice goes once.
void ConsoleHub::screen(int node, const std::string &bytes) {
  if (!viewed(node)) return;
  Kept &kept = kept_[node];
  if (bytes == kept.screen) return;
  kept.screen = bytes;
  for (Console &c : consoles_)
    if (c.viewing == node) c.channel->send(bytes);
}

// A chat's text from a call: kept while the chat is open, on to the consoles viewing the node.
void ConsoleHub::chat(int node, nlohmann::json text) {
  if (!text.is_object()) return;
  Kept &kept = kept_[node];
  text["node"] = node;
  std::string what = text.value("what", ""), side = text.value("side", "");
  if (what == "open" || what == "close") {
    kept.chat_open = what == "open";
    kept.chat_lines.clear();
    kept.chat_typing.clear();
  } else if (what == "line" && kept.chat_open) {
    kept.chat_lines.push_back(text);
    if (kept.chat_lines.size() > kChatLinesKept) kept.chat_lines.pop_front();
    kept.chat_typing.erase(side);
  } else if (what == "typing" && kept.chat_open) {
    kept.chat_typing[side] = text;
  } else {
    return;
  }
  std::string bytes = json_frame(FrameKind::Chat, text);
  for (Console &c : consoles_)
    if (c.viewing == node) c.channel->send(bytes);
}

// Bytes for every console.
void ConsoleHub::to_all(const std::string &bytes) {
  for (Console &c : consoles_) c.channel->send(bytes);
}

// Bytes for the consoles viewing node (a call's line for the sysop), kept for none.
void ConsoleHub::to_viewers(int node, const std::string &bytes) {
  for (Console &c : consoles_)
    if (c.viewing == node) c.channel->send(bytes);
}

// A node's call begins or ends: its screen, chat, keys and shell were the last call's.
void ConsoleHub::node_free(int node) { kept_.erase(node); }

// The sysop's shell for a node's call, on the console that keyed it last while it still views the node.
bool ConsoleHub::start_shell(int node) {
  Kept &kept = kept_[node];
  for (Console &c : consoles_)
    if (c.id == kept.keyed_by && c.viewing == node && c.channel->open()) {
      kept.shell_by = c.id;
      c.channel->send(order_frame({Order::Kind::Shell, node}));
      return true;
    }
  return false;
}

// Scroll Lock for every node and every console.
void ConsoleHub::set_scroll_lock(bool on) {
  if (on == scroll_lock_) return;
  scroll_lock_ = on;
  nodes_.scroll_lock(on);
  dirty_ = true;
}

// Consoles whose connection closed go; a shell one ran is over for its call.
void ConsoleHub::drop_closed() {
  size_t before = consoles_.size();
  std::erase_if(consoles_, [this](const Console &c) {
    if (c.channel->open()) return false;
    for (auto &[node, kept] : kept_)
      if (kept.shell_by == c.id) {
        kept.shell_by = 0;
        nodes_.shell_over(node, "the console detached");
      }
    nodes_.log(c.holder.empty() ? "A console detached" : "The console of " + c.holder + " detached");
    return true;
  });
  if (consoles_.size() == before) return;
  for (auto &[node, kept] : kept_)
    if (!viewed(node)) kept.screen.clear();
  nodes_.viewing_changed();
}

// Room to write is waited for exactly where bytes wait.
void ConsoleHub::watch_writes() {
  for (Console &c : consoles_) {
    bool wants = c.channel->open() && c.channel->wants_write();
    if (wants == c.writing || !c.channel->open()) continue;
    c.writing = wants;
    nodes_.watch(c.channel->fd(), wants);
  }
}

// The sysop's messages counted now and then.
void ConsoleHub::refresh_counts() {
  auto now = Steady::now();
  if (now - counted_ < kCountEvery) return;
  counted_ = now;
  MessageBase base(SystemTree(setup_.sysdir).file("MESSAGES.DB"));
  auto [all, unread] = base.sysop_counts(setup_.sysop, setup_.msg_area);
  if (all != messages_ || unread != unread_) dirty_ = true;
  messages_ = all;
  unread_ = unread;
}

// What the consoles show: the nodes served, the sysop's messages, the last calls.
ConsoleTable ConsoleHub::table() {
  if (!last_calls_) last_calls_ = setup_.calls ? setup_.calls->last(8) : std::vector<CallRecord>{};
  ConsoleTable t;
  t.sysdir = setup_.sysdir.string();
  t.dial = setup_.dial;
  t.ssh = setup_.ssh;
  t.sound = setup_.sound;
  t.sysop = setup_.sysop;
  t.last_calls = *last_calls_;
  t.scroll_lock = scroll_lock_;
  t.messages = messages_;
  t.unread = unread_;
  t.msg_area = setup_.msg_area;
  t.nodes = nodes_.rows();
  return t;
}

// Every console gets the table when something changed (and once a second for the clocks).
void ConsoleHub::send_tables() {
  auto now = Steady::now();
  bool due = now - table_sent_ >= std::chrono::seconds(1) || (dirty_ && now - table_sent_ >= kTableEvery);
  if (!due || consoles_.empty()) return;  // nobody to show it to: nothing to count either
  refresh_counts();
  table_sent_ = now;
  dirty_ = false;
  to_all(json_frame(FrameKind::Table, table()));
}

// How long the owner's loop may sleep before the next table.
int ConsoleHub::next_table_ms() const {
  if (consoles_.empty()) return -1;
  return ms_until(table_sent_ + (dirty_ ? std::chrono::milliseconds(kTableEvery) : std::chrono::seconds(1)));
}

// The consoles' and the refused ones' descriptors.
std::vector<int> ConsoleHub::descriptors() const {
  std::vector<int> fds(refused_.begin(), refused_.end());
  for (const Console &c : consoles_)
    if (c.channel->open()) fds.push_back(c.channel->fd());
  return fds;
}

// What is queued for the consoles, given time to go.
void ConsoleHub::drain(int ms) {
  for (Console &c : consoles_) c.channel->drain(ms);
}

}  // namespace platform
