// What the consoles' hub makes of any bytes a console sends, for an owner
// serving nodes 3 (free) and 257 (busy): whatever comes, keys reach only
// the node the console views and only a node served, a hang-up or lock-out
// only a busy node, a console views only a node served, and the hub never
// throws; what it answers is frames a console reads.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/console/console_hub.h"

namespace {
struct Owner : platform::HubNodes {
  platform::ConsoleHub *hub = nullptr;
  std::vector<platform::NodeRow> rows() override {
    platform::NodeRow busy = platform::free_row(257);
    busy.busy = true;
    return {platform::free_row(3), busy};
  }
  bool serves(int node) const override { return node == 3 || node == 257; }
  bool busy(int node) const override { return node == 257; }
  void keys(int node, const platform::Frame &frame) override {
    FUZZ_CHECK(serves(node) && hub->viewed(node));
    FUZZ_CHECK(platform::frame_node(frame) == node);
  }
  void order(int node, const platform::Order &order) override {
    FUZZ_CHECK(busy(node));
    FUZZ_CHECK(order.kind == platform::Order::Kind::HangUp || order.kind == platform::Order::Kind::LockOut);
  }
  void viewing_changed() override {
    for (int node : {0, 1, 2, 4, 256, 258, 65535}) FUZZ_CHECK(!hub->viewed(node));
  }
  void scroll_lock(bool) override {}
  void stop() override {}
  int local_login() override { return 3; }
  void watch(int, bool) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  Owner owner;
  platform::HubSetup setup;
  setup.sysdir = "/nonexistent-board";
  {
    platform::ConsoleHub hub(setup, owner);
    owner.hub = &hub;
    hub.attach(pair[0], "the fuzzer");
    std::string_view bytes = fuzz::text_of(data, size);
    // In two pieces, as a socket may hand them over; no more than the socket holds at once.
    for (std::string_view piece : {bytes.substr(0, size / 2), bytes.substr(size / 2)}) {
      piece = piece.substr(0, 64 * 1024);
      if (!piece.empty() && ::send(pair[1], piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      hub.event(pair[0], EPOLLIN);
      hub.screen(257, platform::frame_bytes(platform::FrameKind::Screen, std::string("\x01\x01", 2)));
      hub.chat(257, {{"what", "open"}, {"side", ""}, {"text", ""}});
      hub.drop_closed();
    }
    (void)hub.start_shell(257);
    // What the hub answered is frames a console can read.
    platform::FrameReader reader;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) reader.feed({buffer, size_t(n)});
    while (reader.next()) {
    }
    FUZZ_CHECK(!reader.broken());
  }
  ::close(pair[1]);
  return 0;
}
