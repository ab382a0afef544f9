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
#include "platform/door/door_call.h"
#include "platform/services/melody_wav.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// Consoles one door serves at once.
constexpr size_t kMaxConsoles = 8;
}  // namespace

// NODE<n>/DOOR.SOCK: beside the node's files, one door per node.
std::filesystem::path door_console_socket_path(const std::filesystem::path &sysdir, int node) {
  return sysdir / ("NODE" + std::to_string(node)) / "DOOR.SOCK";
}

// Listen for consoles, owner only; a socket a killed door left behind is replaced.
std::unique_ptr<DoorConsole> DoorConsole::open(const std::filesystem::path &sysdir, int node,
                                               const HostSettings &settings, std::string &error) {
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
  return std::make_unique<DoorConsole>(fd, ep, path, sysdir, node, settings);
}

// What the consoles are told of the door: the board's own sysop, messages and sound, one node.
HubSetup DoorConsole::hub_setup(const std::filesystem::path &sysdir, int node, const HostSettings &settings,
                                CallLog &calls) {
  HubSetup h;
  h.sysdir = sysdir;
  h.hello = {{"door", node}};
  h.dial = "door";
  h.sound = settings.sound;
  h.sysop = cp437_to_utf8(settings.sysop_name);
  h.msg_area = settings.msg_area;
  h.gate = ConsoleGate{geteuid(), std::nullopt};  // the socket is the owner's alone as well
  h.served = "door";
  h.most_consoles = kMaxConsoles;
  h.calls = &calls;
  return h;
}

DoorConsole::DoorConsole(int listen_fd, int epoll_fd, std::filesystem::path socket_path, std::filesystem::path sysdir,
                         int node, const HostSettings &settings)
    : listen_fd_(listen_fd), epoll_fd_(epoll_fd), socket_path_(std::move(socket_path)), sysdir_(std::move(sysdir)),
      node_(node), calls_(sysdir_), hub_(hub_setup(sysdir_, node, settings, calls_), *this) {}

// The consoles learn the door is over when their channel closes; the socket file goes.
DoorConsole::~DoorConsole() {
  hub_.drain(500);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(epoll_fd_);
  std::error_code ec;
  std::filesystem::remove(socket_path_, ec);
}

int DoorConsole::wake_fd() const { return wake_signal_fd(); }

// Empty the wake-up pipe.
void DoorConsole::woke() {
  drain_wake_signals();
}

bool DoorConsole::stop_requested() const { return stop_signalled() || stopped_by_sysop_; }

// Whatever is ready: new consoles, their frames; then the table when it is due.
void DoorConsole::serve_consoles() {
  epoll_event events[16];
  int n = epoll_wait(epoll_fd_, events, 16, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == listen_fd_) hub_.accept(listen_fd_);
    else hub_.event(events[i].data.fd, events[i].events);
  }
  hub_.drop_closed();
  hub_.send_tables();
  hub_.watch_writes();
}

// The sysop's keys for the node, since the last look.
std::optional<std::string> DoorConsole::read_keys() {
  serve_consoles();
  return std::exchange(keys_, {});
}

// The door's one node, busy with its call.
std::vector<NodeRow> DoorConsole::rows() {
  NodeRow row = busy_row(node_, status_, started_);
  row.transport = "door";
  row.pid = getpid();
  return {row};
}

// A viewing console's keys are the sysop's on the node.
void DoorConsole::keys(int, const Frame &frame) { keys_.append(frame_keys(frame)); }

// H and K on a console's table, for the call to obey at its next look.
void DoorConsole::order(int, const Order &order) {
  orders_.push_back(order.kind == Order::Kind::LockOut ? ConsoleOrder::LockOut : ConsoleOrder::HangUp);
}

// S on a console: the door ends, as a stop signal ends it, and the caller goes back to the board.
// No console attaches to the ending door: one that waits for the node's next door waits for that.
void DoorConsole::stop() {
  stopped_by_sysop_ = true;
  if (listen_fd_ < 0) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(socket_path_, ec);
}

// The page melody, for a console that plays it itself.
std::string DoorConsole::melody() { return board_melody_wav(sysdir_, "PAGE").value_or(""); }

// A console's descriptor waits in the door's one epoll set, for reading and, while bytes wait, for writing.
void DoorConsole::watch(int fd, bool writes) {
  epoll_event ev{};
  ev.events = EPOLLIN | (writes ? uint32_t{EPOLLOUT} : 0u);
  ev.data.fd = fd;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST) epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
}

// The consoles' comings and goings, in the node's lines of the system log.
void DoorConsole::log(const std::string &line) { door_log(sysdir_, node_, line); }

// The viewing consoles get the screen when it changed; all get the table when it is due.
void DoorConsole::show(const Screen &local, const std::string &) {
  if (hub_.viewed(node_)) hub_.screen(node_, screen_frame(node_, local));
  hub_.send_tables();
  hub_.watch_writes();
}

// The chat's text, for a console that shows it as text.
void DoorConsole::chat_text(const std::string &what, const std::string &side, const std::string &text) {
  hub_.chat(node_, {{"what", what}, {"side", side}, {"text", text}});
}

// F12 on a console: the door's own Scroll Lock.
void DoorConsole::toggle_scroll_lock() { hub_.set_scroll_lock(!hub_.scroll_lock()); }

// Where the call stands, for the consoles' table.
void DoorConsole::report(const CallReport &r) {
  if (r != status_) hub_.changed();
  status_ = r;
}

// The oldest order not yet obeyed.
std::optional<ConsoleOrder> DoorConsole::take_order() {
  if (orders_.empty()) return std::nullopt;
  ConsoleOrder o = orders_.front();
  orders_.pop_front();
  return o;
}

// The bell of each attached console.
void DoorConsole::ring() { hub_.to_all(bell_frame(node_)); }

}  // namespace platform
