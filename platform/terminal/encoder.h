// The caller's terminal: turns what happened on the caller's screen model
// into the bytes a terminal needs, sending nothing that is already true.
// State in, bytes out; the encoder writes nowhere itself.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "platform/terminal/screen.h"

namespace platform {

enum class Charset { Utf8, Cp437 };

class Encoder : public ScreenListener {
 public:
  Encoder(bool ansi, Charset charset) : ansi_(ansi), charset_(charset) {}

  void set_ansi(bool ansi);
  // Bring the terminal's cursor to the model's (before the caller is asked for a key).
  void sync_cursor(int column, int row);
  // The terminal's state is no longer known (a new connection, a resize, a shell).
  void forget();
  // Bytes produced since the last call.
  std::string take() { return std::exchange(out_, {}); }

  void glyph(int column, int row, uint8_t ch, uint8_t attr) override;
  void line_feed(bool scrolled) override;
  void carriage_return() override;
  void backspace() override;
  void moved(int, int) override {}
  void cleared() override;
  void erased_to_eol(int column, int row, uint8_t attr) override;

 private:
  void move_to(int column, int row);
  void set_pen(uint8_t attr);
  void ensure_background(uint8_t attr);
  void put_glyph_bytes(uint8_t ch);

  bool ansi_;
  Charset charset_;
  std::string out_;
  // What the terminal shows now; -1 = not known.
  int column_ = -1, row_ = -1;
  int pen_ = -1;
};

}  // namespace platform
