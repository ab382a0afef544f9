// The board process.
#include "platform/board/board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/board/board_link.h"
#include "platform/board/call_process.h"
#include "platform/board/call_sandbox.h"
#include "platform/base/descriptors.h"
#include "platform/services/alert_command.h"
#include "platform/services/host_settings.h"
#include "platform/services/melody_wav.h"
#include "platform/base/wake_signals.h"
#include "platform/base/system_tree.h"
#include "platform/storage/message_base.h"
#include "platform/terminal/cp437.h"
#include "platform/transport/relay_line.h"

namespace platform {
namespace {
using Steady = std::chrono::steady_clock;

constexpr char kBusyText[] = "\r\nAll nodes are busy. Please call again later.\r\n";
constexpr char kNoRoomText[] = "\r\nThe board cannot take another call just now. Please call again later.\r\n";
// Busy callers told at once; the next ones wait their turn, and a flood beyond that is hung up.
constexpr size_t kMaxBusyProcesses = 16;
constexpr size_t kMostUntold = 48;
// A caller of a board of one who finds its node taken waits this long for it
// (a call that is ending, an SSH client refused in its handshake) before he is told it is busy.
constexpr auto kHeldAtMost = std::chrono::seconds(2);
// Connections taken from one listener in one turn, so that the links are served between.
constexpr int kMostAcceptsPerTurn = 256;
// Events taken from the kernel at once.
constexpr int kEventsPerWait = 256;
// Fork servers forking calls side by side. Their forks still take turns at the locks of the memory they
// share with the board, so more than a few help less: eight gave a burst of 300 about a fifth less p99 than four.
constexpr size_t kSpawners = 8;

// What an epoll event is about: the kind in the high half, a number in the low.
enum class Watched : uint32_t { Wake = 1, Listener, ConsoleSocket, Console, Link, Spawner };
uint64_t key_of(Watched kind, uint64_t number = 0) { return uint64_t{static_cast<uint32_t>(kind)} << 32 | number; }
Watched kind_of(uint64_t key) { return static_cast<Watched>(key >> 32); }
uint32_t number_of(uint64_t key) { return static_cast<uint32_t>(key); }

// Milliseconds from now to a moment, rounded up, never below 0.
int ms_until(std::chrono::steady_clock::time_point at) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 24 * 3600 * 1000));
}
// How often the calls log gets the last sign of life of the open calls: a
// board killed unseen leaves each call's end within this of the truth.
constexpr auto kAliveEvery = std::chrono::seconds(10);
// An accept that failed for descriptors is tried again after this, not at once: a waiting caller
// keeps its listener readable, and retrying at every turn spun the board while nothing came free.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
// Alert commands the board starts for one call, at most: two a page, and the pages a call may make are few.
constexpr int kMostAlertsPerCall = 32;
// Beyond the idle limit, the grace a call has for its sign of life (the link sends one every ten seconds).
constexpr int kSendTimeoutGraceSeconds = 25;

// How a call process ended, as the calls log says it.
std::string ending_of(int status, bool killed_by_board) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (killed_by_board) return "hung (killed)";
    if (sig == SIGKILL) return "killed";
    return std::string("crashed (signal ") + std::to_string(sig) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
  return "caller gone";
}
}  // namespace

Board::Board(BoardSetup setup) : setup_(std::move(setup)), calls_(setup_.live.sysdir), hub_(hub_setup(), *this) {
  slots_.resize(static_cast<size_t>(std::max({1, setup_.live.settings.nodes, setup_.only_node})));
  catch_wake_signals({SIGTERM, SIGINT}, {SIGCHLD}, true);  // stops; children that ended
  catch_reload_signal(SIGHUP);  // a service's reload: the certificate renewed, no caller dropped
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  watch(wake_signal_fd(), EPOLLIN, key_of(Watched::Wake));
  reserve_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  calls_.on_failure([this](const std::string &why) { log(why); });
  calls_.close_unfinished();
  if (!calls_.ok()) log("The calls log cannot be opened: " + calls_.error());
}

// Calls go with the board; the socket file too.
Board::~Board() {
  stop_calls();
  if (console_fd_ >= 0) {
    ::close(console_fd_);
    std::error_code ec;
    std::filesystem::remove(socket_path_, ec);
  }
  for (int fd : {epoll_, reserve_fd_})
    if (fd >= 0) ::close(fd);
}

// Wake the loop when fd has what events ask for.
void Board::watch(int fd, uint32_t events, uint64_t key) {
  epoll_event e{};
  e.events = events;
  e.data.u64 = key;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0 && errno == EEXIST) epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
}

// No more wake-ups for fd (before it is closed: a forked child's copy would keep it watched).
void Board::unwatch(int fd) {
  if (fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

// One write, so that lines of the board's processes never interleave.
void board_log(const std::string &line) {
  std::string text = now_stamp() + " " + line + "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
}

// A line in the board's log.
void Board::log(const std::string &line) { board_log(line); }

// Listen for consoles: the owner's (and the board's group's, see
// console_gate.h), and never over another board's socket.
bool Board::open_console_socket(std::string &error) {
  socket_path_ = console_socket_path(setup_.live.sysdir);
  mode_t mode = console_gate(setup_.live.sysdir).group ? 0660 : 0600;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string path = socket_path_.string();
  if (path.size() >= sizeof sa.sun_path) {
    error = "the board's directory path is too long for its console socket: " + path;
    return false;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
    ::close(probe);
    error = "a board already runs on " + setup_.live.sysdir.string();
    return false;
  }
  if (probe >= 0) ::close(probe);
  ::unlink(path.c_str());  // a socket left by a board that was killed
  console_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  mode_t old = umask(077);
  bool bound = console_fd_ >= 0 && ::bind(console_fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  umask(old);
  if (!bound || ::chmod(path.c_str(), mode) != 0 || ::listen(console_fd_, 16) != 0) {
    error = "cannot open the console socket " + path + ": " + std::strerror(errno);
    if (console_fd_ >= 0) ::close(console_fd_);
    console_fd_ = -1;
    return false;
  }
  watch(console_fd_, EPOLLIN, key_of(Watched::ConsoleSocket));
  return true;
}

// A transport's listening descriptor.
void Board::add_listener(int fd, const std::string &transport, std::function<int()> accept, LineMaker make_line) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // every waiting connection is taken at each turn
  watch(fd, EPOLLIN, key_of(Watched::Listener, listeners_.size()));
  listeners_.push_back({fd, transport, std::move(accept), std::move(make_line)});
}

// The lowest free node, 0 when all are busy.
int Board::free_node() const {
  if (setup_.only_node >= 1 && setup_.only_node <= nodes())
    return slots_[static_cast<size_t>(setup_.only_node - 1)].taken ? 0 : setup_.only_node;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i].taken) return static_cast<int>(i) + 1;
  return 0;
}

// In a fresh child: nothing of the board stays open but the two descriptors kept.
void Board::close_board_fds_in_child(int keep_a, int keep_b, int own_node) {
  auto shut = [&](int fd) {
    if (fd >= 0 && fd != keep_a && fd != keep_b) ::close(fd);
  };
  // A call outliving a board that died holds its own node, not the others.
  for (size_t i = 0; i < setup_.node_lock_fds.size(); ++i)
    if (static_cast<int>(i) + 1 != own_node) shut(setup_.node_lock_fds[i]);
  for (const Listener &l : listeners_) shut(l.fd);
  for (int fd : hub_.descriptors()) shut(fd);
  for (const Slot &s : slots_)
    if (s.link) shut(s.link->fd());
  for (const auto &spawner : spawners_) shut(spawner->fd());
  shut(console_fd_);
  shut(epoll_);
  shut(reserve_fd_);
  for (const Untold &u : untold_) shut(u.fd);
  for (const Held &h : held_) shut(h.fd);
  forget_wake_signals();
}

// A call's process (or a busy line's) fenced before its caller's first
// byte is read; one that cannot be fenced ends rather than go on without.
void Board::fence_here(const std::string &who) {
  std::string why = fence_call_process({setup_.live.sysdir, setup_.live.module_folder});
  if (!why.empty()) {
    board_log(who + "the call is refused: " + why);
    _exit(1);
  }
}

// In a call's own process (the board's or a spawner's child): the call, then _exit.
void Board::serve_call_here(int node, int way, int fd, int link_fd, bool scroll_lock) {
  LiveSetup live = setup_.live;
  live.node = node;
  live.nodes = nodes();
  fence_here("Node " + std::to_string(node) + ": ");
  std::unique_ptr<CallerLine> line;
  if (fd >= 0 && way >= 0 && static_cast<size_t>(way) < listeners_.size() && listeners_[static_cast<size_t>(way)].make_line)
    line = listeners_[static_cast<size_t>(way)].make_line(fd);
  if (fd >= 0 && !line) {  // the client left in its handshake (an SSH client at the login): no call came of it
    BoardLink(link_fd, node).report_end("no login", "");
    _exit(0);
  }
  run_call_process(live, std::move(line), link_fd, scroll_lock);
}

// Fork the call process of a node from the board itself; its pid, or -1.
pid_t Board::fork_call(int node, int way, int fd, int link_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close_board_fds_in_child(fd, link_fd, node);
  serve_call_here(node, way, fd, link_fd, hub_.scroll_lock());
}

// Hand a node's call to the next spawner that takes it; its index, or -1 when none did.
int Board::order_call(int node, int way, int fd, int link_fd) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  int lock = static_cast<size_t>(node) <= setup_.node_lock_fds.size() ? setup_.node_lock_fds[static_cast<size_t>(node - 1)] : -1;
  SpawnOrder order{node, way, slot.serial, hub_.scroll_lock(), 0};
  for (size_t tries = 0; tries < spawners_.size(); ++tries) {
    size_t index = next_spawner_++ % spawners_.size();
    if (spawners_[index]->order(order, fd, link_fd, lock)) return static_cast<int>(index);
  }
  return -1;
}

// A node's call begins: its record, its link, and its process, forked by a
// spawner (the board's own fork when none can take it). way is the
// listener the caller came by; -1 with no fd for the sysop's local login.
void Board::start_call(int node, int way, int fd, const std::string &peer) {
  std::string transport = way >= 0 ? listeners_[static_cast<size_t>(way)].transport : "local";
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    log("Node " + std::to_string(node) + ": no link for the call: " + std::strerror(errno));
    if (fd >= 0) spawn_teller(fd, listeners_[static_cast<size_t>(way)].make_line, kNoRoomText);
    return;
  }
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  slot = Slot{};
  hub_.node_free(node);
  slot.serial = ++serials_;
  slot.spawner = order_call(node, way, fd, pair[1]);
  pid_t pid = slot.spawner < 0 ? fork_call(node, way, fd, pair[1]) : 0;
  ::close(pair[1]);
  if (fd >= 0) ::close(fd);
  if (pid < 0) {
    log("Node " + std::to_string(node) + ": cannot start the call: " + std::strerror(errno));
    ::close(pair[0]);
    slot = Slot{};
    return;
  }
  slot.taken = true;
  slot.link = std::make_unique<FrameChannel>(pair[0]);
  slot.transport = transport;
  slot.peer = peer;
  slot.started = std::chrono::system_clock::now();
  slot.heard = Steady::now();
  slot.status.state = CallState::Login;
  slot.status.local = fd < 0;
  slot.call_id = calls_.begin(node, transport, peer);
  watch(pair[0], EPOLLIN, key_of(Watched::Link, static_cast<uint64_t>(node)));
  hang_checks_.push({slot.heard + std::chrono::seconds(hung_limit()), node, slot.serial});
  update_watch(node);
  if (pid > 0) call_started(node, pid);
  hub_.calls_changed();
}

// A node's call process runs (forked by the board or reported by its spawner).
void Board::call_started(int node, pid_t pid) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  slot.pid = pid;
  call_pids_[pid] = node;
  log("Node " + std::to_string(node) + ": call from " +
      (slot.peer.empty() ? slot.transport : slot.transport + " " + slot.peer) + " (process " + std::to_string(pid) + ")");
}

// The spawners, forked while the board is small and before its first call.
void Board::start_spawners() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // calls whose spawner died become the board's children, reaped as its own
  prepare_call_fence();  // before the forks: every call inherits the filter's program
  tzset();               // and the time zone, read here once instead of by each call's first stamp
  for (size_t i = spawners_.size(); i < kSpawners; ++i) {
    // Whatever the board's process holds (its own or its starter's, like the
    // pipe a console waits on for the board to be up) the spawner lets go of.
    // Fenced itself, the spawner forks its calls inside the fence, which
    // they keep, and none sets it up anew at its start; should the fence
    // fail here, each call sets up its own (and ends when it cannot).
    auto settle = [this](int keep) {
      forget_wake_signals();
      close_from(3, keep);
      fence_call_process({setup_.live.sysdir, setup_.live.module_folder});
    };
    auto call = [this](const SpawnOrder &order, int caller_fd, int link_fd) {
      serve_call_here(order.node, order.way, caller_fd, link_fd, order.scroll_lock != 0);
    };
    std::unique_ptr<CallSpawner> spawner = CallSpawner::start(settle, call);
    if (!spawner) {
      log(std::string("A spawner of calls could not start (the board forks its calls itself): ") + std::strerror(errno));
      break;
    }
    watch(spawner->fd(), EPOLLIN, key_of(Watched::Spawner, spawners_.size()));
    spawners_.push_back(std::move(spawner));
  }
}

// What a spawner reported, until none waits.
void Board::read_spawner(size_t index) {
  if (index >= spawners_.size()) return;
  while (std::optional<SpawnReport> report = spawners_[index]->next_report()) spawner_report(index, *report);
  if (spawners_[index]->gone()) spawner_gone(index);
}

// A call a spawner forked has its process, or it ended.
void Board::spawner_report(size_t index, const SpawnReport &report) {
  if (report.node < 1 || report.node > nodes()) return;
  Slot &slot = slots_[static_cast<size_t>(report.node - 1)];
  bool this_call = slot.taken && slot.serial == report.serial && slot.spawner == static_cast<int>(index);
  if (report.kind == SpawnReport::Started) {
    if (this_call && slot.pid == 0) call_started(report.node, report.pid);
    return;
  }
  call_pids_.erase(report.pid);
  if (this_call) call_over(report.node, report.status);
}

// A spawner that ended (killed: it never ends while the board runs). Its
// live calls are the board's children now (the board is their reaper); a
// call it never forked or whose end it could not tell is over.
void Board::spawner_gone(size_t index) {
  log("A spawner of calls ended; the board forks its calls itself where the others cannot");
  unwatch(spawners_[index]->fd());
  for (int node = 1; node <= nodes(); ++node) {
    const Slot &slot = slots_[static_cast<size_t>(node - 1)];
    if (!slot.taken || slot.spawner != static_cast<int>(index)) continue;
    if (slot.pid == 0 || (kill(slot.pid, 0) != 0 && errno == ESRCH)) {
      call_pids_.erase(slot.pid);
      call_over(node, 1 << 8);
    }
  }
}

// Every node busy: the caller hears so from a short process of its own.
bool Board::tell_busy(int fd, LineMaker make_line) {
  return spawn_teller(fd, std::move(make_line), setup_.busy_text.empty() ? kBusyText : setup_.busy_text.c_str());
}

// A caller the board cannot take hears why from a short process of its own,
// at once or when one of the busy lines before it is done. A flood beyond
// the waiting room is told all at once by one process, so that the board
// forks once for the lot; false only when the caller was hung up untold.
bool Board::spawn_teller(int fd, LineMaker make_line, const char *text) {
  if (busy_pids_.size() < kMaxBusyProcesses) return fork_tellers({{fd, std::move(make_line), text}});
  untold_.push_back({fd, std::move(make_line), text});
  if (untold_.size() < kMostUntold) return true;
  std::vector<Untold> flood(std::make_move_iterator(untold_.begin()), std::make_move_iterator(untold_.end()));
  untold_.clear();
  return fork_tellers(std::move(flood));
}

// One process for a batch of callers, each told by a process of its own
// forked there, off the board's loop; false when the fork failed (the
// callers are hung up, and the log says so).
bool Board::fork_tellers(std::vector<Untold> callers) {
  pid_t pid = fork();
  if (pid == 0) {
    close_board_fds_in_child(-1, -1);  // the callers' descriptors are in no list of the board's now
    fence_here("A busy line: ");
    auto tell = [](const Untold &u) {
      std::unique_ptr<CallerLine> line = u.make_line ? u.make_line(u.fd) : nullptr;
      if (line) {
        line->send(u.text);
        line->close();  // each line hangs up only once its client has the text
      }
    };
    if (callers.size() == 1) {
      tell(callers.front());
      _exit(0);
    }
    for (const Untold &u : callers) {
      if (fork() == 0) {
        for (const Untold &other : callers)
          if (other.fd != u.fd) ::close(other.fd);
        tell(u);
        _exit(0);
      }
      ::close(u.fd);
    }
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    _exit(0);
  }
  for (const Untold &u : callers) ::close(u.fd);
  if (pid < 0) {
    log(std::to_string(callers.size()) + " caller(s) the board could not take were hung up untold: " +
        std::strerror(errno));
    return false;
  }
  busy_pids_.insert(pid);
  return true;
}

// An accepted caller of listener way: a node, or the busy line.
bool Board::take_call(int fd, size_t way) {
  const std::string &transport = listeners_[way].transport;
  int node = free_node();
  std::string peer = peer_of_socket(fd);
  if (peer.empty()) peer = relay_peer(fd);  // the browser's caller, relayed from the gateway
  if (node == 0 && setup_.only_node && held_.size() < kMostUntold) {
    held_.push_back({fd, way, Steady::now() + kHeldAtMost});
    return true;
  }
  if (node == 0) {
    bool told = tell_busy(fd, listeners_[way].make_line);
    log("All nodes busy: " + (peer.empty() ? transport : transport + " " + peer) +
        (told ? " told so" : " hung up untold (no process could tell them)"));
    return false;
  }
  start_call(node, static_cast<int>(way), fd, peer);
  return true;
}

// The callers a board of one held for longer than the node's call took to
// end: it goes on, and they hear the node is busy.
void Board::tell_held_busy() {
  while (!held_.empty() && held_.front().until <= Steady::now()) {
    Held held = held_.front();
    held_.pop_front();
    bool told = tell_busy(held.fd, listeners_[held.way].make_line);
    log("The node is busy: " + listeners_[held.way].transport + " caller " +
        (told ? "told so" : "hung up untold (no process could tell them)"));
  }
}

// Collect every child that ended (after SIGCHLD woke the loop); a busy
// line's end lets the next waiting caller be told.
void Board::reap() {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (busy_pids_.erase(pid)) {
      if (!untold_.empty() && busy_pids_.size() < kMaxBusyProcesses) {
        Untold next = std::move(untold_.front());
        untold_.pop_front();
        spawn_teller(next.fd, std::move(next.make_line), next.text);
      }
      continue;
    }
    auto call = call_pids_.find(pid);
    if (call == call_pids_.end()) continue;
    int node = call->second;
    call_pids_.erase(call);
    call_over(node, status);
  }
}

// A node's process ended: what it still said, the log, the record, a free node.
void Board::call_over(int node, int status) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  // What the process said last (its End) is still in the link; the process is gone, so it ends soon.
  for (int reads = 0; slot.link && slot.link->open() && reads < 256; ++reads) read_link(node);
  bool lost = slot.how.empty() || WIFSIGNALED(status);
  std::string how = lost ? ending_of(status, slot.killed) : slot.how;
  if (lost) finish_lost_page(node, slot);
  calls_.finish(slot.call_id, how);
  std::string who = slot.caller.empty() ? std::string("nobody logged in") : slot.caller;
  log("Node " + std::to_string(node) + ": call over (" + who + ", " + how + ")");
  if (slot.link) unwatch(slot.link->fd());
  slot = Slot{};
  hub_.node_free(node);
  hub_.calls_changed();
  if (!held_.empty()) {
    Held next = held_.front();
    held_.pop_front();
    take_call(next.fd, next.way);
  }
}

// A page's alert command of the board's own settings, with the page's
// details as its environment: nothing when none is set, "" when it runs,
// else why not.
std::optional<std::string> Board::start_page_alert(int node, bool answered, const std::string &caller,
                                                   const std::string &reason, const std::string &outcome) {
  HostSettings settings = read_host_settings(setup_.live.sysdir);
  const std::string &command = answered ? settings.page_answered_command : settings.page_command;
  if (command.empty()) return std::nullopt;
  auto env = page_alert_environment(setup_.live.sysdir, node, caller, reason);
  if (answered) env.emplace_back("WENDA_OUTCOME", outcome);
  std::string error;
  AlertCommand c = alert_command_of(answered ? "PageAnsweredCommand" : "PageCommand", command,
                                    settings.page_command_seconds, setup_.live.sysdir,
                                    now_stamp() + " [node " + std::to_string(node) + "] ", std::move(env), error);
  if (error.empty()) error = start_alert_command(c);
  return error;
}

// A call that died with its page out never ran PageAnsweredCommand: the
// board runs it, so that a notification sent for the page is withdrawn.
void Board::finish_lost_page(int node, const Slot &slot) {
  if (!slot.status.open_page) return;
  std::optional<std::string> error = start_page_alert(node, true, slot.status.caller, *slot.status.open_page, "call lost");
  if (!error) return;
  log("Node " + std::to_string(node) + ": the call was lost during a page; PageAnsweredCommand " +
      (error->empty() ? std::string("runs") : "was not started: " + *error));
}

// A fenced call's page asks for an alert command: the program is the
// board's own setting; of the call only the page's details are taken, as
// data, and only so many times a call (a call gone wrong could ask on and on).
void Board::run_alert_for(int node, const Order &order) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  const std::string &setting = order.setting;
  bool answered = setting == "PageAnsweredCommand";
  if (!answered && setting != "PageCommand") return;
  if (++slot.alerts > kMostAlertsPerCall) {
    if (slot.alerts == kMostAlertsPerCall + 1)
      log("Node " + std::to_string(node) + ": the call asks for more alert commands than a call may start; no more are run");
    return;
  }
  std::optional<std::string> error =
      start_page_alert(node, answered, order.caller, order.text, order.outcome);
  if (error && !error->empty()) log("Node " + std::to_string(node) + ": " + setting + " was not started: " + *error);
}

// What a node's link has now.
void Board::read_link(int node) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  if (!slot.link->read_ready()) {
    slot.link->close();
    return;
  }
  slot.heard = Steady::now();
  while (auto frame = slot.link->next()) link_frame(node, *frame);
}

// One frame from a call process.
void Board::link_frame(int node, const Frame &frame) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  switch (frame.kind) {
    case FrameKind::Status: {
      std::optional<CallReport> status = report_from_frame(frame);
      if (!status) return;
      const std::string &caller = status->caller;
      if (caller != slot.caller) {
        slot.caller = caller;
        calls_.set_caller(slot.call_id, caller);
        log("Node " + std::to_string(node) + ": " + caller + " logged in");
        hub_.calls_changed();
      }
      if (status->paging() && !slot.paging)
        log("Node " + std::to_string(node) + ": " + caller + " pages the sysop: " + status->reason);
      slot.paging = status->paging();
      if (*status != slot.status) hub_.changed();
      slot.status = std::move(*status);
      break;
    }
    case FrameKind::End: {
      nlohmann::json end = frame_json(frame);
      if (end.is_object()) slot.how = end.value("how", "");
      // A caller refused at the login is listed by the name he gave.
      if (end.is_object() && slot.caller.empty() && !end.value("caller", "").empty()) {
        calls_.set_caller(slot.call_id, end.value("caller", ""));
        hub_.calls_changed();
      }
      break;
    }
    case FrameKind::Screen: {
      if (slot.watched) hub_.screen(node, frame_bytes(FrameKind::Screen, frame.payload));
      break;
    }
    case FrameKind::Chat: hub_.chat(node, frame_json(frame)); break;
    case FrameKind::Note: hub_.to_viewers(node, note_frame(node, frame_keys(frame))); break;
    case FrameKind::Bell: hub_.to_all(bell_frame(node)); break;
    case FrameKind::Order: {
      std::optional<Order> o = order_from_frame(frame);
      if (o && o->kind == Order::Kind::ScrollSet) hub_.set_scroll_lock(o->on);
      if (o && o->kind == Order::Kind::Shell) shell_for(node);
      if (o && o->kind == Order::Kind::Alert) run_alert_for(node, *o);
      break;
    }
    default: break;
  }
}

// Menu function 7 of a call (the sysop's Alt-J): the shell runs on the
// console that sent the node its last keys, if it still views the node;
// else the call hears at once that none ran.
void Board::shell_for(int node) {
  if (hub_.start_shell(node)) {
    log("Node " + std::to_string(node) + ": the sysop's shell runs on his console");
    return;
  }
  shell_over(node, "no console views the node");
}

// The shell a call waits for is over, or never ran (why says why).
void Board::shell_over(int node, const std::string &why) {
  if (!why.empty()) log("Node " + std::to_string(node) + ": the sysop's shell did not run: " + why);
  send_link(node, order_frame({Order::Kind::ShellDone, 0, false, why}));
}

// Each node watched while some console views it; the others send no screens.
void Board::update_watches() {
  for (int node = 1; node <= nodes(); ++node) update_watch(node);
}

// One node's watch, told to its call when it changed.
void Board::update_watch(int node) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  bool watched = hub_.viewed(node);
  if (!slot.link || watched == slot.watched) return;
  slot.watched = watched;
  send_link(node, order_frame({Order::Kind::Watch, 0, watched}));
}

// Bytes for a node's call; its descriptor is watched for room when they do not all go at once.
void Board::send_link(int node, const std::string &bytes) {
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  if (!slot.link) return;
  slot.link->send(bytes);
  written_.push_back(node);
}

// Watch for room to write exactly where bytes wait: the links written to this turn, and the consoles.
void Board::watch_writes() {
  for (int node : written_) {
    Slot &slot = slots_[static_cast<size_t>(node - 1)];
    bool wants = slot.link && slot.link->open() && slot.link->wants_write();
    if (wants == slot.writing || !slot.link || !slot.link->open()) continue;
    slot.writing = wants;
    watch(slot.link->fd(), EPOLLIN | (wants ? uint32_t{EPOLLOUT} : 0u), key_of(Watched::Link, static_cast<uint64_t>(node)));
  }
  written_.clear();
  hub_.watch_writes();
}

// How long a call may give no sign of life.
int Board::hung_limit() const {
  if (setup_.hung_seconds > 0) return setup_.hung_seconds;
  int idle = setup_.live.settings.idle_seconds;
  return (idle > 0 ? idle : 300) + kSendTimeoutGraceSeconds;
}

// A call process that gave no sign of life past its limit is killed; its
// node comes free when it is reaped. Only the checks that fall due are looked
// at: a call heard from since is checked again at its new limit.
void Board::check_hung() {
  auto now = Steady::now();
  auto limit = std::chrono::seconds(hung_limit());
  while (!hang_checks_.empty() && hang_checks_.top().at <= now) {
    HangCheck check = hang_checks_.top();
    hang_checks_.pop();
    Slot &slot = slots_[static_cast<size_t>(check.node - 1)];
    if (!slot.taken || slot.serial != check.serial || slot.killed) continue;
    // A process not yet reported is waited for a whole limit; one heard from
    // is looked at again when its last sign of life is a limit old, not a
    // limit after this look (which let a hung call live for twice its limit).
    if (slot.pid == 0 || slot.heard + limit > now) {
      hang_checks_.push({(slot.pid == 0 ? now : slot.heard) + limit, check.node, check.serial});
      continue;
    }
    log("Node " + std::to_string(check.node) + ": the call process gave no sign of life for " +
        std::to_string(limit.count()) + " seconds; killed");
    slot.killed = true;
    kill(slot.pid, SIGKILL);
  }
}

// Whether a call process runs, or an end is owed to the calls log (O(1): asked every turn).
bool Board::calls_to_note() const {
  return calls_.ends_owed() || !call_pids_.empty();
}

// Now and then, the open calls' last sign of life in the calls log (and
// the ends a full disk held back); nothing at all while no call is open.
void Board::note_alive() {
  auto now = Steady::now();
  if (now - noted_alive_ < kAliveEvery) return;
  noted_alive_ = now;
  if (!calls_to_note()) return;
  std::vector<int64_t> open;
  for (const Slot &s : slots_)
    if (s.taken && s.call_id) open.push_back(s.call_id);
  calls_.alive(open);
  hub_.calls_changed();
}

// The board's nodes as the consoles show them.
std::vector<NodeRow> Board::rows() {
  std::vector<NodeRow> rows;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot &s = slots_[i];
    int node = static_cast<int>(i + 1);
    if (!serves(node)) continue;
    if (!s.taken) {
      rows.push_back(free_row(node));
      continue;
    }
    NodeRow row = busy_row(node, s.status, s.started);
    row.transport = s.transport;
    row.peer = s.peer;
    row.pid = s.pid;
    rows.push_back(std::move(row));
  }
  return rows;
}

// What the consoles are told of the board.
// A console connected from the start, greeted as one that knocked on the socket.
void Board::attach_console(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  hub_.attach(fd, "the node's own terminal");
}

HubSetup Board::hub_setup() {
  HubSetup h;
  h.sysdir = setup_.live.sysdir;
  h.dial = setup_.dial;
  h.ssh = setup_.ssh;
  h.sound = setup_.live.settings.sound;
  h.sysop = cp437_to_utf8(setup_.live.settings.sysop_name);
  h.msg_area = setup_.live.settings.msg_area;
  h.gate = console_gate(setup_.live.sysdir);
  h.calls = &calls_;
  return h;
}

// A viewing console's keys, down the node's link.
void Board::keys(int node, const Frame &frame) { send_link(node, frame_bytes(FrameKind::Keys, frame.payload)); }

// The sysop hangs up or locks out a node's caller.
void Board::order(int node, const Order &order) {
  bool hang_up = order.kind == Order::Kind::HangUp;
  log("Node " + std::to_string(node) + ": the sysop " + (hang_up ? "hangs up" : "locks out the caller"));
  send_link(node, order_frame({order.kind}));
}

// L on a console: a call with no connection on the lowest free node.
int Board::local_login() {
  int free = free_node();
  if (free) start_call(free, -1, -1, "");
  return free;
}

// Scroll Lock told to every node's call.
void Board::scroll_lock(bool on) {
  std::string bytes = order_frame({Order::Kind::ScrollSet, 0, on});
  for (int node = 1; node <= nodes(); ++node) send_link(node, bytes);
}

// S on a console.
void Board::stop() {
  log("A console stops the board");
  stop_ = true;
}

// The page melody a console plays.
std::string Board::melody() { return board_melody_wav(setup_.live.sysdir, "PAGE").value_or(""); }

// A console's descriptor in the board's loop.
void Board::watch(int fd, bool writes) {
  watch(fd, EPOLLIN | (writes ? uint32_t{EPOLLOUT} : 0u), key_of(Watched::Console, static_cast<uint64_t>(fd)));
}

// How long the loop may sleep: until the next hang check falls due, or the
// next table while a console looks; else until something happens.
int Board::next_wait_ms() {
  int wait = -1;
  if (!hang_checks_.empty()) wait = ms_until(hang_checks_.top().at);
  if (calls_to_note()) {
    int alive = ms_until(noted_alive_ + kAliveEvery);
    wait = wait < 0 ? alive : std::min(wait, alive);
  }
  if (accepts_resume_) wait = wait < 0 ? ms_until(*accepts_resume_) : std::min(wait, ms_until(*accepts_resume_));
  if (!held_.empty()) wait = wait < 0 ? ms_until(held_.front().until) : std::min(wait, ms_until(held_.front().until));
  if (int table = hub_.next_table_ms(); table >= 0) wait = wait < 0 ? table : std::min(wait, table);
  return wait;
}

// Every connection that waits on a listener, up to a turn's share; a
// caller accepted when no descriptor was left still hears why.
void Board::take_callers(size_t index) {
  for (int taken = 0; taken < kMostAcceptsPerTurn && listeners_[index].fd >= 0 && !accepts_resume_; ++taken) {
    const Listener &l = listeners_[index];
    int fd = l.accept();
    if (fd >= 0) {
      take_call(fd, index);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE) {
      if (accept_on_spare(index)) continue;
      pause_accepts();
      return;
    }
    if (errno == EPIPE) {
      log("The " + l.transport + " way in is gone; its callers can no longer come");
      unwatch(l.fd);
      listeners_[index].fd = -1;
    }
    return;
  }
}

// With every descriptor taken, the spare makes room for one caller, who
// hears why; false when there is no spare or the room did not suffice
// (a limit lowered below what is open).
bool Board::accept_on_spare(size_t index) {
  if (reserve_fd_ < 0) return false;
  ::close(reserve_fd_);
  reserve_fd_ = -1;
  const Listener &l = listeners_[index];
  int fd = l.accept();
  if (fd < 0) {
    keep_spare();
    return false;
  }
  std::string peer = peer_of_socket(fd);
  bool told = spawn_teller(fd, l.make_line, kNoRoomText);
  log("No descriptor left for a call: " + l.transport + (peer.empty() ? "" : " " + peer) +
      (told ? " told so" : " hung up untold (no process could tell them)"));
  keep_spare();  // the caller's descriptor went to the teller: its number is the spare's again
  return true;
}

// The spare is held again as soon as a descriptor is free for it.
void Board::keep_spare() {
  if (reserve_fd_ < 0) reserve_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// No accepts for a while: the callers wait in the listeners' queues until descriptors come free.
void Board::pause_accepts() {
  if (accepts_resume_) return;
  for (const Listener &l : listeners_) unwatch(l.fd);
  unwatch(console_fd_);
  accepts_resume_ = Steady::now() + kAcceptBackOff;
}

// The ways in are watched again once the pause is over.
void Board::resume_accepts() {
  if (!accepts_resume_ || Steady::now() < *accepts_resume_) return;
  accepts_resume_.reset();
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i].fd >= 0) watch(listeners_[i].fd, EPOLLIN, key_of(Watched::Listener, i));
  if (console_fd_ >= 0) watch(console_fd_, EPOLLIN, key_of(Watched::ConsoleSocket));
}

// Something a node's link has, or room to write to it.
void Board::link_event(int node, uint32_t events) {
  if (node < 1 || node > nodes()) return;
  Slot &slot = slots_[static_cast<size_t>(node - 1)];
  if (!slot.link || !slot.link->open()) return;
  if (events & EPOLLOUT) {
    slot.link->flush();
    written_.push_back(node);
  }
  if (slot.link->open() && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) read_link(node);
}

// One event of the loop.
void Board::serve(uint64_t key, uint32_t events) {
  switch (kind_of(key)) {
    case Watched::Wake:
      drain_wake_signals();
      child_ended_ = true;  // a stop is seen by the loop itself
      if (take_reload_signal()) reload();
      break;
    case Watched::Listener:
      if (number_of(key) < listeners_.size()) take_callers(number_of(key));
      break;
    case Watched::ConsoleSocket:
      if (!hub_.accept(console_fd_)) pause_accepts();  // the spare is the callers'
      break;
    case Watched::Console: hub_.event(static_cast<int>(number_of(key)), events); break;
    case Watched::Link: link_event(static_cast<int>(number_of(key)), events); break;
    case Watched::Spawner: read_spawner(number_of(key)); break;
  }
}

// SIGHUP: the files read at a reload read again. Settings read live count
// at their next use anyway; those read at start wait for a restart.
void Board::reload() {
  log("Reload asked (SIGHUP): the browser page's certificate and key are read again; settings read at start "
      "count from the next start");
  if (setup_.reload) setup_.reload();
}

// The loop: work for what happened, not for every caller; until a stop.
// What the turn wrote to the calls log goes to the disk once, at its end.
int Board::run() {
  log("The board of " + setup_.live.sysdir.string() + " runs as process " + std::to_string(getpid()) + " with " +
      std::to_string(nodes()) + " nodes; callers dial: " + setup_.dial);
  if (epoll_ < 0) {
    log(std::string("The board cannot wait for its callers: ") + std::strerror(errno));
    return 1;
  }
  if (spawners_.empty()) start_spawners();
  std::array<epoll_event, kEventsPerWait> events;
  while (!stop_ && !stop_signalled()) {
    int n = epoll_wait(epoll_, events.data(), kEventsPerWait, next_wait_ms());
    if (n < 0 && errno != EINTR) {
      log(std::string("The board's wait failed: ") + std::strerror(errno));
      return 1;
    }
    calls_.hold();
    for (int k = 0; k < n; ++k) serve(events[static_cast<size_t>(k)].data.u64, events[static_cast<size_t>(k)].events);
    if (std::exchange(child_ended_, false)) reap();
    hub_.drop_closed();
    // A board of one node lives as long as the terminal that started it.
    if (setup_.only_node && hub_.empty()) {
      log("The node's console is gone");
      break;
    }
    check_hung();
    tell_held_busy();
    note_alive();
    hub_.send_tables();
    watch_writes();
    calls_.commit();
    keep_spare();
    resume_accepts();
  }
  log("The board stops");
  stop_calls();
  return 0;
}

// End every call: a termination request first, then a kill for the slow.
void Board::stop_calls() {
  for (const Untold &u : untold_) ::close(u.fd);
  untold_.clear();
  for (const Held &h : held_) ::close(h.fd);
  held_.clear();
  // A call whose process a spawner has yet to report is asked to stop once it is.
  std::set<pid_t> asked;
  auto ask_to_stop = [&] {
    bool any = false;
    for (Slot &s : slots_) {
      if (s.pid > 0 && asked.insert(s.pid).second) kill(s.pid, SIGTERM);
      any = any || s.taken;
    }
    return any;
  };
  for (int waited = 0; ask_to_stop() && waited < 5000; waited += 50) {
    ::poll(nullptr, 0, 50);
    for (size_t i = 0; i < spawners_.size(); ++i) read_spawner(i);
    reap();
  }
  for (Slot &s : slots_)
    if (s.taken) {
      if (s.pid > 0) kill(s.pid, SIGKILL);
      if (s.pid > 0) waitpid(s.pid, nullptr, 0);  // at once when a spawner is its parent
      calls_.finish(s.call_id, "board stopped");
      s = Slot{};
    }
  // A busy line still telling its caller gets the same grace, then goes too.
  for (int waited = 0; !busy_pids_.empty() && waited < 2000; waited += 50) {
    reap();
    if (!busy_pids_.empty()) ::poll(nullptr, 0, 50);
  }
  for (pid_t pid : busy_pids_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  busy_pids_.clear();
}

}  // namespace platform
