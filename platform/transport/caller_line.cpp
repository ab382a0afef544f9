// What every caller line shares.
#include "platform/transport/caller_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace platform {

// Poll and read until the terminal type is known, the line closes or ms pass.
void read_until_terminal_type(CallerLine &line, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (line.open() && line.terminal_type().empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{line.fd(), POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return;
    if (n > 0) line.read_ready();
  }
}

}  // namespace platform
