// The caller's terminal: turns what happened on the caller's screen model
// into the bytes a terminal needs, sending nothing that is already true.
// State in, bytes out; the encoder writes nowhere itself.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal/screen.h"

namespace platform {

enum class Charset { Utf8, Cp437 };

// How a terminal saves and restores its one cursor: ESC 7 / ESC 8, which
// keep the pen too (terminals of our time), ESC [ s / ESC [ u, which keep the
// place at least (the code page 437 world's), or not in a way we rely on.
enum class CursorSave { None, Dec, Sco };

// What a terminal type says of its saved cursor; nothing when it says nothing.
std::optional<CursorSave> cursor_save_of_terminal(std::string_view terminal_type);

class Encoder : public ScreenListener {
 public:
  Encoder(bool ansi, Charset charset) : ansi_(ansi), charset_(charset) {}

  void set_ansi(bool ansi);
  // Switch the caller's character set (his choice in the settings).
  void set_charset(Charset charset);
  // The terminal type the caller's client gave ("" none): how its cursor is saved.
  void set_terminal_type(std::string_view terminal_type);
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
  // A cell as the terminal shows it; known = false until we drew or erased it.
  struct Shown {
    uint8_t ch = ' ', attr = 0x07;
    bool known = false;
  };
  // Only the model's 80 x 25 cells are tracked; a console may draw a status row below them.
  static bool tracked(int column, int row) { return column >= 0 && column < kColumns && row >= 0 && row < kRows; }
  Shown &shown(int column, int row) { return shown_[static_cast<size_t>(row * kColumns + column)]; }
  bool looks_same(int column, int row, uint8_t ch, uint8_t attr);
  bool blank_from(int column, int row, uint8_t attr);
  void blank_row(int row, int from, uint8_t attr);
  void forget_cells();
  std::string horizontal(int from, int column, int row, int pen) const;
  std::string move_bytes(int from_column, int from_row, int column, int row, int pen) const;
  void move_to(int column, int row);
  void reach(int column, int row, int attr);
  std::string pen_bytes(int from, int attr) const;
  void set_pen(uint8_t attr);
  void ensure_background(uint8_t attr);
  void put_glyph_bytes(uint8_t ch);
  CursorSave saves() const;

  bool ansi_;
  Charset charset_;
  std::string out_;
  // What the terminal shows now; -1 = not known.
  int column_ = -1, row_ = -1;
  int pen_ = -1;
  // The terminal's saved cursor, where its type (or, without one, UTF-8) says how.
  struct Place {
    int column = -1, row = -1, pen = -1;
  };
  std::optional<CursorSave> told_saves_;  // from the terminal type
  Place saved_;
  int far_from_row_ = -1;  // where the last long jump started
  // A plain terminal's column: 0 at a line's start, -1 not known.
  int plain_column_ = 0;
  std::array<Shown, kColumns * kRows> shown_{};
};

}  // namespace platform
