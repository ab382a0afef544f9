// A fork server of the board. The board's own forks grow slower the more
// calls it has alive (each copies its mappings and makes its pages
// copy-on-write again, so its next writes fault), and they run one after
// another on the board's one thread: a burst of callers waited in line for
// them. A spawner is forked from the board before the first caller, while
// the board is small; it holds nothing of the board's but its control
// socket, forks the call processes the board orders, and reports when each
// one started and how it ended. Several spawners fork side by side.
//
// Control socket (SOCK_SEQPACKET): an order is one SpawnOrder with the
// descriptors of the call (its link, the caller's connection when there
// is one, its node's hold when the board has one); a report is one SpawnReport, sent in the
// order things happened, so a call's Started always comes before its Ended.
// The spawner ends when the board's end closes; its calls go on.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct SpawnOrder {
  int32_t node = 0;
  int32_t way = -1;     // the listener the caller came by; -1: the sysop's local login
  uint64_t serial = 0;  // which call of the node
  uint8_t scroll_lock = 0;
  uint8_t has_caller = 0;  // the caller's connection comes after the link
};

struct SpawnReport {
  enum Kind : uint8_t { Started = 1, Ended };
  uint8_t kind = 0;
  int32_t node = 0;
  uint64_t serial = 0;
  int32_t pid = 0;
  int32_t status = 0;  // the wait status, for Ended
};

// In the forked call process: serve the call and never return. caller_fd is -1 for a local login.
using SpawnedCall = std::function<void(const SpawnOrder &order, int caller_fd, int link_fd)>;

class CallSpawner {
 public:
  // Fork a spawner (from a process of one thread). In it, settle(keep)
  // first closes all the parent holds but keep, the spawner's end of the
  // control socket; then each order forks a process that runs call.
  // Null when the spawner could not be made.
  static std::unique_ptr<CallSpawner> start(const std::function<void(int keep)> &settle, SpawnedCall call);
  CallSpawner(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  ~CallSpawner();
  CallSpawner(const CallSpawner &) = delete;
  CallSpawner &operator=(const CallSpawner &) = delete;

  // Readable when a report waits, or when the spawner is gone.
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }
  bool gone() const { return fd_ < 0; }
  // Hand a call over without waiting; false (the descriptors stay the
  // caller's) when the spawner cannot take it now.
  bool order(const SpawnOrder &order, int caller_fd, int link_fd, int lock_fd);
  // The next report that waits, never blocking; nothing when none waits
  // (and gone() once the spawner has ended).
  std::optional<SpawnReport> next_report();

 private:
  int fd_;
  pid_t pid_;
};

}  // namespace platform
