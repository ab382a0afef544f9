// A node number held by one process at a time. Two processes on one node
// would share its files (MSGTMP., MSGINF., ...), and one caller's message
// could be posted under another's name. The hold is a flock on NODE.LCK in
// the node's directory: the kernel lets go of it when the process ends in
// any way, so a crashed node never blocks its number.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class NodeLock {
 public:
  // Take node number node of the board; null, with a message for the sysop
  // in error, when another process holds it or its directory cannot be made.
  static std::unique_ptr<NodeLock> take(const std::filesystem::path &sysdir, int node, std::string &error);
  explicit NodeLock(int fd) : fd_(fd) {}
  ~NodeLock();
  int fd() const { return fd_; }
  NodeLock(const NodeLock &) = delete;
  NodeLock &operator=(const NodeLock &) = delete;

 private:
  int fd_;
};

// Whether node's hold is kept by a process other than the one its lock file
// names, which is gone: a call left behind by a board that died, which lets
// go within moments once it has told its caller goodbye.
bool node_held_by_leftover(const std::filesystem::path &sysdir, int node);

// Start node number node (1-999) of the board: the board's path is held
// against its limit, the number taken, and what the rewrites of processes
// that died left behind is removed. Null, with the reason for the sysop in
// error, when the node cannot start.
std::unique_ptr<NodeLock> start_node(const std::filesystem::path &sysdir, int node, std::string &error);

}  // namespace platform
