// Any module text and cursor operations through the screen model into the
// caller's encoder: the bytes, rendered by libvterm, must show what the
// model holds, cell for cell, and put the cursor where the model has it,
// on a UTF-8 terminal and on a code page 437 one alike (there the glyphs of
// control bytes have stand-ins), on a BBS terminal that saves the cursor with
// ESC [ s (played by libvterm's ESC 7, which keeps the pen too), and through a
// peer whose LF also returns the carriage.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_board.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/encoder.h"
#include "platform/terminal/screen.h"
#include "tests/line_ends.h"
#include "tests/vterm_terminal.h"

namespace {
enum : uint8_t { kGoto = 0xF0, kClearEol = 0xF1, kColor = 0xF2, kClear = 0xF3, kSync = 0xF4, kLiteral = 0xF5 };

// Bytes the model shows as glyphs that a code page 437 terminal would take
// for control codes: the encoder sends a stand-in for them there, by design.
bool control_glyph(uint8_t b) {
  bool language = (b >= 0x01 && b <= 0x08) || b == 0x0a || b == 0x0c || b == 0x0d || (b >= 0x11 && b <= 0x17);
  return (b < 0x20 && !language) || b == 0x7f;
}

// What a code page 437 terminal shows for the encoder's bytes, in the UTF-8 libvterm reads.
std::string as_cp437_terminal_shows(const std::string &bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      platform::utf8_append(out, platform::cp437_glyph(b));
  }
  return out;
}

// What a peer makes of the bytes on their way: each LF a CR LF (a board, a
// client in line mode), ESC [ s and ESC [ u as the saved cursor they are.
std::string as_peer_passes(const std::string &bytes, bool lf_returns, bool sco) {
  std::string out = sco ? sco_saves_as_dec(bytes) : bytes;
  return lf_returns ? lf_returns_carriage(out) : out;
}

struct Judge {
  platform::Screen model;
  platform::Encoder encoder;
  vterm_judge::Terminal term;
  bool cp437, lf_returns, sco;
  explicit Judge(uint8_t kind)
      : encoder(true, (kind & 1) ? platform::Charset::Cp437 : platform::Charset::Utf8),
        cp437(kind & 1),
        lf_returns(kind & 2),
        sco(kind & 4) {
    if (sco) encoder.set_terminal_type("ansi");
    model.set_listener(&encoder);
  }
  // The caller is asked for a key: the terminal must now show the model.
  void sync() {
    encoder.sync_cursor(model.cursor_column(), model.cursor_row());
    std::string bytes = as_peer_passes(encoder.take(), lf_returns, sco);
    term.feed(cp437 ? as_cp437_terminal_shows(bytes) : bytes);
    std::string difference = vterm_judge::first_difference(model, term);
    if (!difference.empty()) {
      std::fprintf(stderr, "fuzz: the terminal differs from the screen model: %s\n", difference.c_str());
      FUZZ_CHECK(difference.empty());
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Judge judge(data[0]);
  std::string text;
  auto flush = [&] {
    judge.model.write(text);
    text.clear();
  };
  for (size_t i = 1; i < size; ++i) {
    uint8_t b = data[i];
    bool has_next = i + 1 < size;
    switch (b) {
      case kGoto:
        if (i + 2 >= size) break;
        flush();
        judge.model.goto_xy(data[i + 1] % 82, data[i + 2] % 27);
        i += 2;
        continue;
      case kClearEol: flush(); judge.model.clear_eol(); continue;
      case kColor:
        if (!has_next) break;
        flush();
        judge.model.set_color(data[++i]);
        continue;
      case kClear: flush(); judge.model.clear(); continue;
      case kSync: flush(); judge.sync(); continue;
      case kLiteral:
        if (has_next) b = data[++i];
        break;
      default: break;
    }
    text += static_cast<char>(judge.cp437 && control_glyph(b) ? '?' : b);
  }
  flush();
  judge.sync();
  return 0;
}
