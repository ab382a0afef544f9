// What a browser sends once its WebSocket is open: the input is a list of
// messages (a byte whose low bit says text or binary, a length byte, the
// payload), sent as masked frames to a real gateway on loopback. Every
// binary byte reaches the caller line in order and nothing else does; text
// is only ever a window size, and the size the line reports stays one a
// terminal can have, whatever the JSON said. (Hanging up mid-call is the
// gateway tests' part.)
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_board.h"
#include "platform/transport/relay_line.h"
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
      if (int relay = gate().take_relay(); relay >= 0)  // the line a call process makes of it
        return std::make_unique<platform::RelayedLine>(relay, platform::relay_peer(relay));
  }
  return nullptr;
}

// One browser and its caller line, kept from input to input (a connection
// each would use up the loopback's ports within seconds); made anew when gone.
struct Caller {
  std::unique_ptr<wstest::Client> browser;
  std::unique_ptr<platform::CallerLine> line;
  bool open() const { return browser && !browser->closed() && line && line->open(); }
};

// What reaches the line until a mark, or until it closes or a few seconds pass.
std::string read_to(platform::CallerLine &line, const std::string &mark) {
  std::string got;
  auto deadline = Steady::now() + std::chrono::seconds(5);
  while (line.open() && got.find(mark) == std::string::npos && Steady::now() < deadline) {
    pollfd p{line.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) line.read_ready();
    got += line.take_data();
  }
  return got + line.take_data();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Caller caller;
  static unsigned inputs = 0;
  if (!caller.open()) {
    caller.browser = std::make_unique<wstest::Client>(gate().port());
    FUZZ_CHECK(caller.browser->ok());
    caller.line = next_line();
    FUZZ_CHECK(caller.line != nullptr);
  }
  std::string keys;
  for (size_t at = 0, messages = 0; at + 2 <= size && messages < 64; ++messages) {
    bool text = data[at] & 1;
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::string payload(reinterpret_cast<const char *>(data) + at + 2, length);
    at += 2 + length;
    caller.browser->frame(text ? 1 : 2, payload);
    if (!text) keys += payload;
  }
  // A mark after the input's messages tells when all of them went through.
  std::string mark = "\x01mark " + std::to_string(++inputs) + "\x01";
  caller.browser->frame(2, mark);
  std::string got = read_to(*caller.line, mark);
  FUZZ_CHECK(got == keys + mark);
  FUZZ_CHECK(caller.line->width() >= 0 && caller.line->width() < 1000 && caller.line->height() >= 0 &&
             caller.line->height() < 1000);
  return 0;
}
