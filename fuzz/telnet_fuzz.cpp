// A caller's telnet bytes, negotiations and subnegotiations included, through
// libtelnet, the caller line and the live key feed up to the keys a module
// gets: nothing crashes, the window size and terminal type stay what a
// client can say, and every key is one byte.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/call/live_feed.h"
#include "platform/transport/telnet_server.h"

namespace {
// Read what the node sent to the client, so that the line never fills.
void drain(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;  // more than the socket holds at once
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int client = pair[1];
  platform::TelnetConnection line(pair[0]);
  drain(client);
  // The client's bytes, then its end of the line closes.
  for (size_t at = 0; at < size;) {
    ssize_t n = ::send(client, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::shutdown(client, SHUT_WR);

  platform::LiveFeedSettings settings;
  settings.esc_ms = 0;
  platform::LiveFeed feed(&line, -1, settings);
  size_t keys = 0;
  try {
    for (int turns = 0; turns < 100000; ++turns) {
      drain(client);
      auto event = feed.next(platform::Want::Key, -1);  // ends when the line closes
      if (!event) continue;
      FUZZ_CHECK(event->kind == platform::InputEvent::Kind::Caller);
      FUZZ_CHECK(event->code > 0 && event->code <= 255);
      ++keys;
    }
  } catch (const platform::CallEnded &) {
  }
  FUZZ_CHECK(keys <= size);
  FUZZ_CHECK(line.width() >= 0 && line.width() <= 0xFFFF && line.height() >= 0 && line.height() <= 0xFFFF);
  FUZZ_CHECK(line.terminal_type().size() <= size);
  ::close(client);
  return 0;
}
