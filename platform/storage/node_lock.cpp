// The node's hold on its number: an exclusive flock, never waited for.
#include "platform/storage/node_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/board_files.h"
#include "platform/base/node_folders.h"
#include "platform/base/system_tree.h"

namespace platform {
namespace {
// The process id written in the lock file by its holder, or "".
std::string holder_of(int fd) {
  char text[32] = "";
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, n > 0 ? static_cast<size_t>(n) : 0);
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : "";
}
}  // namespace

// Open NODE<n>/NODE.LCK owner-only, lock it without waiting, note our pid.
std::unique_ptr<NodeLock> NodeLock::take(const std::filesystem::path &sysdir, int node, std::string &error) {
  SystemTree tree(sysdir);
  std::string name = "NODE" + std::to_string(node);
  auto dir = tree.resolve(tree.prefix() + name);
  std::error_code ec;
  if (!dir || (!make_board_directory(*dir) && !std::filesystem::is_directory(*dir, ec))) {
    error = "cannot make the directory of node " + std::to_string(node) + " in " + tree.prefix();
    return nullptr;
  }
  auto file = tree.resolve(tree.prefix() + name + "/NODE.LCK");
  int fd = file ? ::open(file->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
  if (fd < 0) {
    error = "cannot open the lock of node " + std::to_string(node) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::string pid = holder_of(fd);
    error = "node " + std::to_string(node) + " of " + tree.prefix() + " is in use by another process" +
            (pid.empty() ? "" : " (" + pid + ")");
    ::close(fd);
    return nullptr;
  }
  std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // the pid is only for the message of a second process; the lock holds without it
  }
  return std::make_unique<NodeLock>(fd);
}

// The kernel lets go of the flock with the last descriptor.
NodeLock::~NodeLock() { ::close(fd_); }

// Whether node's hold is kept by a process other than the one its lock file names.
bool node_held_by_leftover(const std::filesystem::path &sysdir, int node) {
  SystemTree tree(sysdir);
  auto file = tree.resolve(tree.prefix() + "NODE" + std::to_string(node) + "/NODE.LCK");
  int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
  if (fd < 0) return false;
  std::string pid = holder_of(fd);
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  long holder = pid.empty() || pid.size() > 9 ? 0 : std::strtol(pid.c_str(), nullptr, 10);
  return held && holder > 0 && ::kill(static_cast<pid_t>(holder), 0) != 0 && errno == ESRCH;
}

// Path, number, leftovers.
std::unique_ptr<NodeLock> start_node(const std::filesystem::path &sysdir, int node, std::string &error) {
  if (node < 1 || node > kHighestNode) {
    error = "a node number is 1 to " + std::to_string(kHighestNode) + ", not " + std::to_string(node);
    return nullptr;
  }
  if (std::string problem = board_path_problem(sysdir); !problem.empty()) {
    error = problem;
    return nullptr;
  }
  std::unique_ptr<NodeLock> lock = NodeLock::take(sysdir, node, error);
  if (lock) remove_leftovers(SystemTree(sysdir).root());
  return lock;
}

}  // namespace platform
