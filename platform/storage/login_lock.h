// One account in one call at a time, across every process of the board:
// two calls under one name would overwrite each other's record, and a
// stolen password could be used beside its owner unnoticed. The hold is a
// flock on LOGINS/<account id>.LCK of the board, which the kernel lets go
// of when the call's process ends in any way.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// A lock file of the board's LOGINS folder (made when missing), opened
// owner-only; -1 when the folder or the file cannot be had.
int open_logins_lock_file(const std::filesystem::path &sysdir, const std::string &name);

class LoginLock {
 public:
  // Hold the account for a call on node; null when another call holds it,
  // with that call's node number in other_node (0 when not known). A board
  // whose lock files cannot be made does not keep a caller out.
  static std::unique_ptr<LoginLock> take(const std::filesystem::path &sysdir, int64_t account_id, int node,
                                         int &other_node);
  explicit LoginLock(int fd) : fd_(fd) {}
  ~LoginLock();
  LoginLock(const LoginLock &) = delete;
  LoginLock &operator=(const LoginLock &) = delete;

 private:
  int fd_;
};

}  // namespace platform
