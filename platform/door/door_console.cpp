// A door's consoles over its local socket.
#include "platform/door/door_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/wake_signals.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// The consoles get the table this often (its clocks run).
constexpr auto kTableEvery = std::chrono::seconds(1);
// Consoles one door serves at once.
constexpr size_t kMaxConsoles = 8;
}  // namespace

// NODE<n>/DOOR.SOCK: beside the node's files, one door per node.
std::filesystem::path door_console_socket_path(const std::filesystem::path &sysdir, int node) {
  return sysdir / ("NODE" + std::to_string(node)) / "DOOR.SOCK";
}

// Listen for consoles, owner only; a socket a killed door left behind is replaced.
std::unique_ptr<DoorConsole> DoorConsole::open(const std::filesystem::path &sysdir, int node, std::string &error) {
  catch_wake_signals({SIGTERM, SIGHUP, SIGINT});  // the door ends its call at the next turn
  std::filesystem::path path = door_console_socket_path(sysdir, node);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string text = path.string();
  if (text.size() >= sizeof sa.sun_path) {
    error = "the system directory's path is too long for the door's console socket: " + text;
    return nullptr;
  }
  std::memcpy(sa.sun_path, text.c_str(), text.size() + 1);
  ::unlink(text.c_str());  // the node is held by this process: what is there is left over
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  mode_t old = umask(077);
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  umask(old);
  int ep = bound ? epoll_create1(EPOLL_CLOEXEC) : -1;
  if (!bound || ::chmod(text.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 || ep < 0) {
    error = "cannot open the door's console socket " + text + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (ep >= 0) ::close(ep);
    return nullptr;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  return std::make_unique<DoorConsole>(fd, ep, path, sysdir, node);
}

DoorConsole::DoorConsole(int listen_fd, int epoll_fd, std::filesystem::path socket_path, std::filesystem::path sysdir,
                         int node)
    : listen_fd_(listen_fd), epoll_fd_(epoll_fd), socket_path_(std::move(socket_path)), sysdir_(std::move(sysdir)),
      node_(node) {}

// The consoles learn the door is over when their channel closes; the socket file goes.
DoorConsole::~DoorConsole() {
  for (Console &c : consoles_) c.channel->drain(500);
  consoles_.clear();
  ::close(listen_fd_);
  ::close(epoll_fd_);
  std::error_code ec;
  std::filesystem::remove(socket_path_, ec);
}

int DoorConsole::wake_fd() const { return wake_signal_fd(); }

// Empty the wake-up pipe.
void DoorConsole::woke() {
  drain_wake_signals();
}

bool DoorConsole::stop_requested() const { return stop_signalled(); }

// New consoles of the door's own user are greeted at once; others are refused.
void DoorConsole::accept_consoles() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    std::string refused;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid())
      refused = "this door belongs to another user";
    else if (consoles_.size() >= kMaxConsoles)
      refused = "the door has as many consoles as it serves";
    if (!refused.empty()) {
      std::string bytes = json_frame(FrameKind::Hello, {{"refused", refused}});
      ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)ignored;
      ::close(fd);
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    consoles_.push_back({std::make_unique<FrameChannel>(fd), false, ""});
    FrameChannel &channel = *consoles_.back().channel;
    channel.send(json_frame(FrameKind::Hello, {{"version", 1}, {"sysdir", sysdir_.string()}, {"door", node_}}));
    channel.send(json_frame(FrameKind::Table, table()));
  }
}

// One frame of a console: the sysop's keys or an order.
void DoorConsole::frame(Console &c, const Frame &f) {
  if (f.kind == FrameKind::Keys && c.viewing && frame_node(f) == node_) keys_.append(frame_keys(f));
  std::optional<Order> o = order_from_frame(f);
  if (!o) return;
  bool ours = o->node == 0 || o->node == node_;
  switch (o->kind) {
    case Order::Kind::View:
      c.viewing = o->node == node_;
      c.shown.clear();
      break;
    case Order::Kind::HangUp:
      if (ours) orders_.push_back(ConsoleOrder::HangUp);
      break;
    case Order::Kind::LockOut:
      if (ours) orders_.push_back(ConsoleOrder::LockOut);
      break;
    case Order::Kind::ScrollToggle: scroll_lock_ = !scroll_lock_; break;
    case Order::Kind::ScrollSet: scroll_lock_ = o->on; break;
    default: break;  // a door has no other nodes to start, and the board's words are not a console's
  }
}

// Whatever is ready: new consoles, their frames; the sysop's keys for the node.
std::optional<std::string> DoorConsole::read_keys() {
  epoll_event events[16];
  int n = epoll_wait(epoll_fd_, events, 16, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == listen_fd_) {
      accept_consoles();
      continue;
    }
    for (Console &c : consoles_) {
      if (c.channel->fd() != events[i].data.fd) continue;
      if (c.channel->read_ready())
        while (auto f = c.channel->next()) frame(c, *f);
    }
  }
  drop_closed();
  return std::exchange(keys_, {});
}

// A console that went away is forgotten.
void DoorConsole::drop_closed() {
  std::erase_if(consoles_, [](const Console &c) { return !c.channel->open(); });
}

// The table as a board's consoles know it, with the door's one node busy.
ConsoleTable DoorConsole::table() const {
  ConsoleTable t;
  t.sysdir = sysdir_.string();
  t.dial = "door";
  t.scroll_lock = scroll_lock_;
  for (int i = 1; i < node_; ++i) t.nodes.push_back(free_row(i));
  t.nodes.push_back(busy_row(node_, status_, started_));
  t.nodes.back().transport = "door";
  return t;
}

// The viewing consoles get the screen when it changed; all get the table once a second.
void DoorConsole::show(const Screen &local, const std::string &) {
  std::string screen;
  for (Console &c : consoles_) {
    if (!c.viewing) continue;
    if (screen.empty()) screen = screen_frame(node_, local);
    if (screen == c.shown) continue;
    c.channel->send(screen);
    c.shown = screen;
  }
  auto now = std::chrono::steady_clock::now();
  if (now - table_sent_ >= kTableEvery) {
    table_sent_ = now;
    std::string bytes = json_frame(FrameKind::Table, table());
    for (Console &c : consoles_) c.channel->send(bytes);
  }
  drop_closed();
}

// F12 on a console: the door's own Scroll Lock.
void DoorConsole::toggle_scroll_lock() { scroll_lock_ = !scroll_lock_; }

// Where the call stands, for the consoles' table.
void DoorConsole::report(const CallReport &r) { status_ = r; }

// The oldest order not yet obeyed.
std::optional<ConsoleOrder> DoorConsole::take_order() {
  if (orders_.empty()) return std::nullopt;
  ConsoleOrder o = orders_.front();
  orders_.pop_front();
  return o;
}

// The bell of each attached console.
void DoorConsole::ring() {
  std::string bytes = bell_frame(node_);
  for (Console &c : consoles_) c.channel->send(bytes);
}

}  // namespace platform
