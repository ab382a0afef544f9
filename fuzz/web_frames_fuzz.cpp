// What a browser sends once its WebSocket is open: the input is a list of
// messages (a byte whose low bit says text or binary, a length byte, the
// payload), sent as masked frames to a real gateway on loopback. Every
// binary byte reaches the caller line in order and nothing else does; text
// is only ever a window size, and the size the line reports stays one a
// terminal can have, whatever the JSON said.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_board.h"
#include "platform/transport/web_gateway.h"
#include "tests/ws_test_client.h"

namespace {
using Steady = std::chrono::steady_clock;

// One gateway for the whole run, on a port the system picks.
platform::WebGate &gate() {
  static std::unique_ptr<platform::WebGate> gate = [] {
    std::string error;
    auto g = platform::WebGate::open(platform::ListenAddress{"127.0.0.1", 0}, WENDA_WEB_FOLDER,
                                     platform::WebLimits{}, error);
    if (!g) fuzz::fail(("no gateway: " + error).c_str(), __FILE__, __LINE__);
    return g;
  }();
  return *gate;
}

// The line of the caller who just connected; null after a few seconds.
std::unique_ptr<platform::CallerLine> next_line() {
  auto deadline = Steady::now() + std::chrono::seconds(5);
  while (Steady::now() < deadline) {
    pollfd p{gate().fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0)
      if (auto line = gate().take()) return line;
  }
  return nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  wstest::Client browser(gate().port());
  FUZZ_CHECK(browser.ok());
  std::unique_ptr<platform::CallerLine> line = next_line();
  FUZZ_CHECK(line != nullptr);
  std::string keys;
  for (size_t at = 0, messages = 0; at + 2 <= size && messages < 64; ++messages) {
    bool text = data[at] & 1;
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::string payload(reinterpret_cast<const char *>(data) + at + 2, length);
    at += 2 + length;
    browser.frame(text ? 1 : 2, payload);
    if (!text) keys += payload;
  }
  browser.hang_up();
  std::string got;
  auto deadline = Steady::now() + std::chrono::seconds(5);
  while (line->open() && Steady::now() < deadline) {
    pollfd p{line->fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) line->read_ready();
    got += line->take_data();
  }
  got += line->take_data();
  FUZZ_CHECK(!line->open());
  FUZZ_CHECK(got == keys);
  FUZZ_CHECK(line->width() >= 0 && line->width() < 1000 && line->height() >= 0 && line->height() < 1000);
  return 0;
}
