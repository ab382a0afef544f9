// Password-check slots as flocks on a few files of the board.
#include "platform/storage/password_slots.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/storage/login_lock.h"

namespace platform {
namespace {
// The slot files, opened owner-only; none when the folder cannot be made.
std::vector<int> open_slots(const std::filesystem::path &sysdir, int count) {
  std::vector<int> fds;
  for (int n = 1; n <= count; ++n) {
    int fd = open_logins_lock_file(sysdir, "CHECK" + std::to_string(n) + ".LCK");
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

// flock, again after a signal.
bool lock(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}
}  // namespace

// Any free slot at once; else wait on one, picked by the process so that the
// queue spreads over them all.
std::unique_ptr<PasswordSlots::Hold> PasswordSlots::take() {
  std::vector<int> fds = open_slots(sysdir_, count_);
  if (fds.empty()) return std::make_unique<Hold>(-1);
  int held = -1;
  for (int fd : fds)
    if (held < 0 && lock(fd, LOCK_EX | LOCK_NB)) held = fd;
  if (held < 0) {
    int fd = fds[static_cast<size_t>(::getpid()) % fds.size()];
    if (lock(fd, LOCK_EX)) held = fd;
  }
  for (int fd : fds)
    if (fd != held) ::close(fd);
  return std::make_unique<Hold>(held);
}

// The kernel lets go of the flock with the descriptor.
PasswordSlots::Hold::~Hold() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
