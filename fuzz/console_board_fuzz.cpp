// What the board reads from a console (and from a call's link): any bytes
// through the frame reader and the shape check, then every field read as
// the board, a call's link and a door read them. A frame the check lets
// through reads without a throw; one it refuses is no object at all. (The
// board itself forks for a local login, so its loop is exercised live, in
// the board's tests; here is the gate every one of its reads passes.)
#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/console/console_protocol.h"

namespace {
// Every read the readers of a kind make of its frames.
void read_as_the_readers_do(platform::FrameKind kind, const nlohmann::json &o) {
  switch (kind) {
    case platform::FrameKind::Order:
      (void)o.value("do", "");
      (void)o.value("node", 0);
      (void)o.value("on", false);
      (void)o.value("text", std::string());
      break;
    case platform::FrameKind::Status:
      (void)o.value("caller", "");
      (void)o.value("reason", "");
      (void)o.value("paging", false);
      (void)o.value("last_key", int64_t{0});
      break;
    case platform::FrameKind::End: (void)o.value("how", ""); break;
    case platform::FrameKind::Hello: (void)o.value("refused", std::string()); break;
    default: break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  platform::FrameReader reader;
  // In two pieces, as a socket may hand them over.
  std::string_view bytes = fuzz::text_of(data, size);
  reader.feed(bytes.substr(0, size / 2));
  size_t frames = 0;
  for (bool second = false;; second = true) {
    while (auto frame = reader.next()) {
      ++frames;
      nlohmann::json value = platform::frame_json(*frame);
      FUZZ_CHECK(value.is_object() || value.is_discarded());
      if (value.is_object()) {
        try {
          read_as_the_readers_do(frame->kind, value);
        } catch (const nlohmann::json::exception &) {
          FUZZ_CHECK(!"a checked frame threw when read");
        }
      }
      (void)platform::frame_node(*frame);
      FUZZ_CHECK(platform::frame_keys(*frame).size() <= frame->payload.size());
      platform::Screen screen;
      if (platform::screen_from_frame(*frame, screen)) {
        FUZZ_CHECK(screen.cursor_column() >= 0 && screen.cursor_column() < platform::kColumns);
        FUZZ_CHECK(screen.cursor_row() >= 0 && screen.cursor_row() < platform::kRows);
      }
    }
    if (second) break;
    reader.feed(bytes.substr(size / 2));
  }
  FUZZ_CHECK(frames * 5 <= size);  // every frame had its length, its kind and more
  return 0;
}
