// What the board reads from a console (and from a call's link): any bytes
// through the frame reader and the shape check, then every field read as
// the board, a call's link and a door read them (a call's report and a
// console's table into their types). A frame the check lets through reads
// without a throw; one it refuses is no object at all. (The board itself
// forks for a local login, so its loop is exercised live, in the board's
// tests; here is the gate every one of its reads passes.)
#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_table.h"

namespace {
// Every read the readers of a kind make of its frames: a report or a table
// read whole into its type, the other kinds field by field.
void read_as_the_readers_do(const platform::Frame &frame, const nlohmann::json &o) {
  switch (frame.kind) {
    case platform::FrameKind::Order: {
      (void)o;
      // Every reader takes orders typed; one it takes goes out again as it came.
      if (std::optional<platform::Order> order = platform::order_from_frame(frame)) {
        std::string again = platform::order_frame(*order);
        FUZZ_CHECK(platform::order_from_frame({frame.kind, again.substr(5)}) == order);
      }
      break;
    }
    case platform::FrameKind::Status: {
      std::optional<platform::CallReport> report = platform::report_from_frame(frame);
      FUZZ_CHECK(report);
      // What the board makes of it goes out again in its table as it came (a key before 1970 is none).
      nlohmann::json again = *report;
      FUZZ_CHECK(platform::report_from_frame({frame.kind, again.dump()}) == report);
      (void)platform::busy_row(1, *report, {});
      break;
    }
    case platform::FrameKind::Table: {
      std::optional<platform::ConsoleTable> table = platform::table_from_frame(frame);
      FUZZ_CHECK(table);
      // The table a board or a door builds passes the consoles' check.
      FUZZ_CHECK(platform::table_from_frame({frame.kind, nlohmann::json(*table).dump()}));
      break;
    }
    case platform::FrameKind::Chat:
      (void)o.value("what", "");
      (void)o.value("side", "");
      (void)o.value("text", std::string());
      (void)o.value("node", 0);
      break;
    case platform::FrameKind::End:
      (void)o.value("how", "");
      (void)o.value("caller", "");
      break;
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
          read_as_the_readers_do(*frame, value);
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
