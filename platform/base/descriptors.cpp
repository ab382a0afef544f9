// Closing what a forked process inherited, and handing descriptors over.
#include "platform/base/descriptors.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

// close_range where the kernel has it, else one descriptor at a time.
void close_from(int first, int keep) {
  if (keep >= first) {
    // With first 3 and keep 5 this closes 3 and 4, then goes on from 6. When keep equals first
    // there is no gap, and a range ending at keep - 1 would be refused as backwards.
    if (keep > first && close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) != 0)
      for (int fd = first; fd < keep; ++fd) close(fd);
    first = keep + 1;
  }
  if (close_range(static_cast<unsigned>(first), ~0u, 0) != 0)
    for (int fd = first; fd < 4096; ++fd) close(fd);
}

// Close the gaps between the kept ones, lowest first.
void close_all_but(int first, std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  for (int fd : keep) {
    // Skips duplicates and descriptors below first. From first 3, keeping {7, 3, 5} closes 4, then
    // 6, and leaves 8 upwards to close_from.
    if (fd < first) continue;
    if (fd > first && close_range(static_cast<unsigned>(first), static_cast<unsigned>(fd - 1), 0) != 0)
      for (int gap = first; gap < fd; ++gap) close(gap);
    first = fd + 1;
  }
  close_from(first, -1);
}

// One sendmsg, again when a signal cut it short.
bool send_with_fds(int sock, const void *data, size_t size, std::span<const int> fds, int flags) {
  if (fds.size() > kMostPassedFds) return false;
  iovec io{const_cast<void *>(data), size};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * kMostPassedFds)] = {};
  if (!fds.empty()) {
    msg.msg_control = space;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts; the receiver derives the
    // number of descriptors from this length.
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t sent;
  do sent = ::sendmsg(sock, &msg, flags | MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  // A partial send on a stream socket also counts as failure; the rest is not sent.
  return sent == static_cast<ssize_t>(size);
}

// One recvmsg; every descriptor that came is either handed on or closed.
ssize_t receive_with_fds(int sock, void *data, size_t size, std::span<int, kMostPassedFds> fds, size_t &count) {
  iovec io{data, size};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  // A failed recvmsg leaves msg_controllen at full size, so the loop below still looks in here;
  // the zeros match no SOL_SOCKET header.
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * kMostPassedFds)] = {};
  msg.msg_control = space;
  msg.msg_controllen = sizeof space;
  ssize_t n;
  do n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  count = 0;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // Taking off the header's length leaves the descriptors' bytes: 12 bytes make 3 with a 4-byte
    // int.
    size_t got = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < got; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (count < fds.size()) fds[count++] = fd;
      else ::close(fd);
    }
  }
  if (n > 0 && (static_cast<size_t>(n) != size || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))) {
    for (size_t i = 0; i < count; ++i) ::close(fds[i]);
    count = 0;
    // Set after the closes, which could change errno themselves.
    errno = EPROTO;
    return -1;
  }
  return n;
}

}  // namespace platform
