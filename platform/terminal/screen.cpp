// The screen model: the host byte language applied to a grid of cells.
#include "platform/terminal/screen.h"

#include <cstdio>

#include "platform/terminal/cp437.h"

namespace platform {

// Apply a run of host bytes to the model.
void Screen::write(std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (is_color_byte(b)) {
      set_color(b);
    } else if (b == 0x0a) {
      line_feed();
    } else if (b == 0x0d) {
      column_ = 0;
      if (listener_) listener_->carriage_return();
    } else if (b == 0x0c) {
      clear();
    } else if (b == 0x08) {
      if (column_ > 0) {
        --column_;
        if (listener_) listener_->backspace();
      }
    } else {
      put(b);
    }
  }
}

// Select the pen for a colour number.
void Screen::set_color(int color) {
  if (color >= 1 && color <= 7)
    pen_ = palette_[color];
  else if (color >= 0x11 && color <= 0x17)
    pen_ = static_cast<uint8_t>(palette_[color - 0x10] | 0x80);
  else
    pen_ = static_cast<uint8_t>(color & 0x0f);
}

// Move the cursor to a 1-based position, clamped to the screen.
void Screen::goto_xy(int column, int row) {
  auto clamp = [](int v, int hi) { return v < 1 ? 0 : (v > hi ? hi - 1 : v - 1); };
  column_ = clamp(column, kColumns);
  row_ = clamp(row, kRows);
  if (listener_) listener_->moved(column_, row_);
}

// Blank the row from the cursor to its end in the current pen.
void Screen::clear_eol() {
  for (int c = column_; c < kColumns; ++c) cells_[row_ * kColumns + c] = {' ', pen_};
  if (listener_) listener_->erased_to_eol(column_, row_, pen_);
}

// Blank the screen and home the cursor.
void Screen::clear() {
  cells_.fill(Cell{' ', 0x07});
  column_ = row_ = 0;
  if (listener_) listener_->cleared();
}

// Store a cell straight into screen memory.
void Screen::poke(int index, uint8_t ch, uint8_t attr) {
  if (index >= 0 && index < kColumns * kRows) cells_[index] = {ch, attr};
}

// Replay every cell and the cursor to a listener.
void Screen::replay(ScreenListener &listener) const {
  listener.cleared();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const Cell &cell = at(c, r);
      if (cell.ch != ' ' || cell.attr != 0x07) listener.glyph(c, r, cell.ch, cell.attr);
    }
  listener.moved(column_, row_);
}

// Draw one glyph and advance; the last column wraps at once, as a PC console does.
void Screen::put(uint8_t ch) {
  cells_[row_ * kColumns + column_] = {ch, pen_};
  if (listener_) listener_->glyph(column_, row_, ch, pen_);
  if (++column_ == kColumns) line_feed();
}

// Next row, column 0, scrolling at the bottom.
void Screen::line_feed() {
  column_ = 0;
  bool scrolled = row_ == kRows - 1;
  if (scrolled)
    scroll_up();
  else
    ++row_;
  if (listener_) listener_->line_feed(scrolled);
}

// Move every row up one and blank the bottom row.
void Screen::scroll_up() {
  for (int i = 0; i < kColumns * (kRows - 1); ++i) cells_[i] = cells_[i + kColumns];
  for (int c = 0; c < kColumns; ++c) cells_[(kRows - 1) * kColumns + c] = Cell{' ', 0x07};
}

// One row as UTF-8 glyphs.
std::string Screen::row_text(int row) const {
  std::string out;
  for (int c = 0; c < kColumns; ++c) utf8_append(out, cp437_glyph(at(c, row).ch));
  return out;
}

// One row's attributes as hex digits, two per cell.
std::string Screen::row_attrs(int row) const {
  std::string out;
  char hex[3];
  for (int c = 0; c < kColumns; ++c) {
    std::snprintf(hex, sizeof hex, "%02x", at(c, row).attr);
    out += hex;
  }
  return out;
}

}  // namespace platform
