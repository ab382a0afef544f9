// The browser's console, both ways: what the board sends it (any frames,
// the Session and Melody frames among them, as a byte stream) and what the
// page sends (keys and control messages). Whatever comes, the console
// keeps drawing an 80-column terminal, every message for the page is JSON,
// and the Session frame the board reads names a holder it can log.
// Input: chunks of a kind byte (0 the board's stream, 1 keys, 2 a control
// message, 3 a Session frame's payload for the board), a length byte, the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_board.h"
#include "platform/console/console_protocol.h"
#include "platform/console/web_console.h"

namespace {
// The Session frame as the board takes it: a holder without control bytes, or nothing.
void check_session(std::string_view payload) {
  auto holder = platform::holder_from_frame(platform::Frame{platform::FrameKind::Session, std::string(payload)});
  if (!holder) return;
  FUZZ_CHECK(!holder->user.empty() && holder->user.size() <= 128 && holder->from.size() <= 128);
  for (const std::string *text : {&holder->user, &holder->from})
    for (char c : *text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return 0;
  std::string wav;
  platform::WebConsole console(pair[0], fuzz::board(), [&wav](const std::string &w) { wav = w; });
  platform::FrameReader board_stream;
  for (size_t at = 0; at + 2 <= size;) {
    uint8_t kind = data[at] % 4;
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::string_view bytes(reinterpret_cast<const char *>(data + at + 2), length);
    at += 2 + length;
    if (kind == 0) {
      board_stream.feed(bytes);
      while (auto frame = board_stream.next()) console.board_frame(*frame);
    } else if (kind == 1) {
      console.keys(bytes);
    } else if (kind == 2) {
      console.control(bytes);
    } else {
      check_session(bytes);
    }
    console.tick();
    for (const std::string &m : console.take_messages()) FUZZ_CHECK(!nlohmann::json::parse(m, nullptr, false).is_discarded());
    console.take_terminal();
  }
  ::close(pair[1]);
  return 0;
}
