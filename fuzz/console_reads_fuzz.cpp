// What a console reads from the board: any bytes as the board's frames
// through the console's own handling (tables, screens, orders, bells) and
// its drawing of the table or the viewed node. Nothing throws, crashes or
// waits; the console shows its 25 rows and a status line whatever came.
#include <cstdint>

#include "fuzz/fuzz_board.h"
#include "platform/console/board_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string shown;
  try {
    shown = platform::console_after_frames(fuzz::text_of(data, size));
  } catch (const std::exception &e) {
    FUZZ_CHECK(!"the console threw on the board's frames");
  }
  size_t rows = 0;
  for (char c : shown) rows += c == '\n';
  FUZZ_CHECK(rows == 25);
  return 0;
}
