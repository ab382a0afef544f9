// The screen model: 80 x 25 cells of character and attribute, a cursor and a
// pen, driven by the host byte language. It does no I/O; whatever changes is
// reported to a listener (the encoder of the caller's terminal, the console).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell &) const = default;
};

// Attribute of colours 1-7 (index 0 unused): a host setting.
using Palette = std::array<uint8_t, 8>;
constexpr Palette kDefaultPalette = {0x07, 0x0E, 0x09, 0x0B, 0x0C, 0x0D, 0x0A, 0x07};

// Whether a host byte selects a colour (0x01-0x07, 0x11-0x17 blinking): it
// takes no column.
constexpr bool is_color_byte(unsigned char b) { return (b >= 0x01 && b <= 0x07) || (b >= 0x11 && b <= 0x17); }

// What the model tells its listener. Positions count from 0.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void glyph(int column, int row, uint8_t ch, uint8_t attr) = 0;
  virtual void line_feed(bool scrolled) = 0;  // cursor now at column 0 of the next row
  virtual void carriage_return() = 0;
  virtual void backspace() = 0;
  virtual void moved(int column, int row) = 0;
  virtual void cleared() = 0;  // blank screen, cursor home
  virtual void erased_to_eol(int column, int row, uint8_t attr) = 0;
};

class Screen {
 public:
  explicit Screen(const Palette &palette = kDefaultPalette) : palette_(palette) { clear(); }

  void set_listener(ScreenListener *listener) { listener_ = listener; }
  // Interpret bytes of the host byte language (a final 0x09 is the caller's to handle).
  void write(std::string_view bytes);
  // Select colour 1-7, 0x11-0x17 blinking; any other number is a raw PC foreground.
  void set_color(int color);
  // Move the cursor; column and row count from 1, 0 counts as 1.
  void goto_xy(int column, int row);
  void clear_eol();
  void clear();
  // Store a cell without moving the cursor or telling the listener (screen memory).
  void poke(int index, uint8_t ch, uint8_t attr);
  // Tell a listener the whole screen anew, e.g. after a resize or a shell.
  void replay(ScreenListener &listener) const;

  const Cell &at(int column, int row) const { return cells_[row * kColumns + column]; }
  int cursor_column() const { return column_; }  // from 0
  int cursor_row() const { return row_; }         // from 0
  uint8_t pen() const { return pen_; }
  std::string row_text(int row) const;   // UTF-8, 80 glyphs
  std::string row_attrs(int row) const;  // 160 hex digits

 private:
  void put(uint8_t ch);
  void line_feed();
  void scroll_up();

  Palette palette_;
  std::array<Cell, kColumns * kRows> cells_{};
  int column_ = 0, row_ = 0;
  uint8_t pen_ = 0x07;
  ScreenListener *listener_ = nullptr;
};

}  // namespace platform
