// The board's fork servers.
#include "platform/board/call_spawner.h"

#include "platform/base/descriptors.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {
using Fds = std::array<int, kMostPassedFds>;

// A report to the board; the board reads them as they come, so waiting for room is short.
void report(int control, const SpawnReport &r) { send_with_fds(control, &r, sizeof r, {}, 0); }

// Every call process that ended, told to the board.
void report_ended(int control, std::unordered_map<pid_t, SpawnOrder> &calls) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto call = calls.find(pid);
    if (call == calls.end()) continue;
    report(control, {SpawnReport::Ended, call->second.node, call->second.serial, pid, status});
    calls.erase(call);
  }
}

// Fork the call an order asks for, and tell the board its process (or, when
// the fork failed, that it ended at once).
void spawn_call(int control, int signals, const sigset_t &old_mask, const SpawnOrder &order, const Fds &fds,
                size_t count, const SpawnedCall &call, std::unordered_map<pid_t, SpawnOrder> &calls) {
  int link = count > 0 ? fds[0] : -1, caller = order.has_caller && count > 1 ? fds[1] : -1;
  pid_t pid = link >= 0 ? fork() : -1;
  if (pid == 0) {
    ::close(control);
    ::close(signals);
    for (int s : {SIGINT, SIGHUP}) signal(s, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    call(order, caller, link);
    _exit(1);
  }
  for (size_t i = 0; i < count; ++i) ::close(fds[i]);
  if (pid < 0) {
    report(control, {SpawnReport::Ended, order.node, order.serial, 0, 1 << 8});
    return;
  }
  calls[pid] = order;
  report(control, {SpawnReport::Started, order.node, order.serial, pid, 0});
}

// The spawner's life: orders in, calls forked, their ends reported, until the board's end closes.
[[noreturn]] void serve_orders(int control, const SpawnedCall &call) {
  // A Ctrl-C at the board's terminal is the board's to handle; a stop reaches the spawner as the end of its socket.
  for (int s : {SIGINT, SIGHUP}) signal(s, SIG_IGN);
  sigset_t child, old_mask;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &old_mask);
  int signals = signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) _exit(1);
  std::unordered_map<pid_t, SpawnOrder> calls;
  for (;;) {
    std::array<pollfd, 2> waits{{{control, POLLIN, 0}, {signals, POLLIN, 0}}};
    if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) _exit(1);
    if (waits[1].revents) {
      signalfd_siginfo info;
      while (::read(signals, &info, sizeof info) == sizeof info) {
      }
      report_ended(control, calls);
    }
    if (!waits[0].revents) continue;
    SpawnOrder order;
    Fds fds{};
    size_t count = 0;
    ssize_t n = receive_with_fds(control, &order, sizeof order, fds, count);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EPROTO)) _exit(0);
    if (n > 0) spawn_call(control, signals, old_mask, order, fds, count, call, calls);
  }
}
}  // namespace

// Fork the spawner with its control socket.
std::unique_ptr<CallSpawner> CallSpawner::start(const std::function<void(int keep)> &settle, SpawnedCall call) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  pid_t pid = fork();
  if (pid == 0) {
    ::close(pair[0]);
    settle(pair[1]);
    serve_orders(pair[1], call);
  }
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return nullptr;
  }
  return std::make_unique<CallSpawner>(pair[0], pid);
}

// The spawner sees its socket close and ends; the board reaps it with its other children.
CallSpawner::~CallSpawner() {
  if (fd_ >= 0) ::close(fd_);
}

// The call's descriptors go over; the board closes its own copies after.
bool CallSpawner::order(const SpawnOrder &order, int caller_fd, int link_fd, int lock_fd) {
  if (fd_ < 0 || link_fd < 0) return false;
  Fds fds{link_fd};
  size_t count = 1;
  SpawnOrder sent = order;
  sent.has_caller = caller_fd >= 0;
  if (caller_fd >= 0) fds[count++] = caller_fd;
  if (lock_fd >= 0) fds[count++] = lock_fd;
  return send_with_fds(fd_, &sent, sizeof sent, std::span<const int>(fds.data(), count), MSG_DONTWAIT);
}

// A report, or nothing; a spawner that ended (or sent what is not a report) is gone.
std::optional<SpawnReport> CallSpawner::next_report() {
  if (fd_ < 0) return std::nullopt;
  SpawnReport r;
  Fds fds{};
  size_t count = 0;
  ssize_t n = receive_with_fds(fd_, &r, sizeof r, fds, count);
  if (n > 0 && (r.kind == SpawnReport::Started || r.kind == SpawnReport::Ended)) return r;
  if (n < 0 && errno == EAGAIN) return std::nullopt;
  ::close(fd_);
  fd_ = -1;
  return std::nullopt;
}

}  // namespace platform
