// Line input in every mode, yes/no questions and key sets, fed any keys of
// the caller and the local keyboard: the answer never outgrows its maximum,
// holds only what its mode lets through, and the cursor stays on the screen.
#define WENDA_MODULE
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>

#include "fuzz/fuzz_board.h"

namespace {
// The fuzzed bytes as keys: 0xFE makes the next byte a local key, 0xFD an Alt key.
class ByteFeed : public platform::KeyFeed {
 public:
  ByteFeed(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      using Kind = platform::InputEvent::Kind;
      if ((data[i] == 0xFE || data[i] == 0xFD) && i + 1 < size) {
        bool alt = data[i] == 0xFD;
        ++i;
        events_.push_back({alt ? Kind::Alt : Kind::Local, alt ? (data[i] % 0x40) * 256 : data[i]});
      } else {
        events_.push_back({Kind::Caller, data[i]});
      }
    }
  }
  std::optional<platform::InputEvent> next(platform::Want want, int) override {
    if (want != platform::Want::Key) return std::nullopt;
    if (events_.empty()) throw platform::CallEnded{platform::CallEnded::Why::CallerGone};
    platform::InputEvent e = events_.front();
    events_.pop_front();
    return e;
  }

 private:
  std::deque<platform::InputEvent> events_;
};

// Whether a character may stand in an answer of this mode.
bool allowed(unsigned char c, int mode) {
  switch (mode) {
    case HOST_INPUT_DIGITS: return std::isdigit(c);
    case HOST_INPUT_FILENAME: return !std::islower(c) && c >= 0x21 && c < 0x7f;
    case HOST_INPUT_NAME: return c >= 0x20 && c != 0x7f;
    default: return c >= 0x20 && c != 0x7f;
  }
}

const uint8_t *g_data;
size_t g_size;

// Ask for lines, one mode after the other, until the keys run out.
void ask_all() {
  for (unsigned turn = 0;; ++turn) {
    int mode = (g_data[0] + turn) % 4;
    int maximum = (g_data[1] + turn * 7) % 90;
    char buffer[128];
    std::memset(buffer, 0x55, sizeof buffer);
    HostInputLine(buffer, maximum, mode);
    size_t length = strnlen(buffer, sizeof buffer);
    FUZZ_CHECK(length <= static_cast<size_t>(maximum));
    for (size_t i = 0; i < length; ++i) FUZZ_CHECK(allowed(static_cast<unsigned char>(buffer[i]), mode));
    for (size_t i = maximum + 1; i < sizeof buffer; ++i) FUZZ_CHECK(buffer[i] == 0x55);
    if (turn % 3 == 1) {
      int yes = HostAskYesNo(turn & 4);
      FUZZ_CHECK(yes == 0 || yes == 1);
    }
    if (turn % 3 == 2) {
      int key = HostWaitKeyIn("YNQ\r");
      FUZZ_CHECK(key && std::strchr("YNQ\r", key));
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  g_data = data, g_size = size;
  static bool board_made = (fuzz::reset_board(), true);  // line input writes no file
  (void)board_made;
  ByteFeed feed(data + 2, size - 2);
  fuzz::run_body(ask_all, {}, [](platform::Node &node) {
    const platform::Screen &screen = node.caller_screen();
    FUZZ_CHECK(screen.cursor_column() >= 0 && screen.cursor_column() < platform::kColumns);
    FUZZ_CHECK(screen.cursor_row() >= 0 && screen.cursor_row() < platform::kRows);
  }, &feed);
  return 0;
}
