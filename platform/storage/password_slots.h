// How many password hashes the whole board computes at once. Each takes
// 64 MiB for about a tenth of a second, so a burst of logins on every node
// at the same moment would take gigabytes; instead each check holds one of
// kPasswordChecksAtOnce slots, and the rest queue for the next free one. A
// slot is a flock on LOGINS/CHECK<n>.LCK of the board, shared by every call
// process, which the kernel lets go of when its process ends in any way: a
// process killed mid-check leaks nothing.
#pragma once
#include <filesystem>
#include <memory>

namespace platform {

constexpr int kPasswordChecksAtOnce = 4;  // 256 MiB of hashing at the most

class PasswordSlots {
 public:
  // One held slot; let go when it goes.
  class Hold {
   public:
    explicit Hold(int fd) : fd_(fd) {}
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

   private:
    int fd_;
  };

  PasswordSlots(std::filesystem::path sysdir, int count = kPasswordChecksAtOnce)
      : sysdir_(std::move(sysdir)), count_(count) {}
  // A free slot, waiting for one when all are held. A board whose slot files
  // cannot be made does not keep its callers out: the check runs unbounded.
  std::unique_ptr<Hold> take();

 private:
  std::filesystem::path sysdir_;
  int count_;
};

}  // namespace platform
