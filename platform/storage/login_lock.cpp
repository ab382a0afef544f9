// The account's hold for a call: an exclusive flock, never waited for.
#include "platform/storage/login_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/base/board_files.h"
#include "platform/base/system_tree.h"

namespace platform {

// LOGINS/<name> below the system directory, found as the modules find files.
int open_logins_lock_file(const std::filesystem::path &sysdir, const std::string &name) {
  SystemTree tree(sysdir);
  auto dir = tree.resolve(tree.prefix() + "LOGINS");
  if (!dir || !make_board_directory(*dir)) return -1;
  return ::open((*dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Open LOGINS/<id>.LCK owner-only, lock it without waiting, note the node.
std::unique_ptr<LoginLock> LoginLock::take(const std::filesystem::path &sysdir, int64_t account_id, int node,
                                           int &other_node) {
  other_node = 0;
  int fd = open_logins_lock_file(sysdir, std::to_string(account_id) + ".LCK");
  if (fd < 0) return std::make_unique<LoginLock>(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char text[16] = "";
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string number(text, n > 0 ? static_cast<size_t>(n) : 0);
    if (!number.empty() && number.size() < 5 && number.find_first_not_of("0123456789") == std::string::npos)
      other_node = std::stoi(number);
    ::close(fd);
    return nullptr;
  }
  std::string number = std::to_string(node);
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, number.data(), number.size(), 0) < 0) {
    // the node number is only for the message of a second login; the lock holds without it
  }
  return std::make_unique<LoginLock>(fd);
}

// The kernel lets go of the flock with the last descriptor.
LoginLock::~LoginLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
