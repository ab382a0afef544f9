// A real terminal emulator (libvterm) fed with the caller's bytes and read
// back in the screen model's terms, so that what the model shows can be held
// against what a terminal shows. Used by the tests and the fuzz targets.
#pragma once
#include <vterm.h>

#include <string>
#include <utility>

#include "platform/terminal/cp437.h"
#include "platform/terminal/screen.h"

namespace vterm_judge {

class Terminal {
 public:
  explicit Terminal(int rows = platform::kRows, int columns = platform::kColumns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  void feed(const std::string &bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The PC attribute of a cell.
  uint8_t attr(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : kPc[cell.fg.indexed.idx & 7];
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : kPc[cell.bg.indexed.idx & 7];
    return static_cast<uint8_t>(fg | (cell.attrs.bold ? 8 : 0) | bg << 4 | (cell.attrs.blink ? 0x80 : 0));
  }
  char32_t glyph(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  std::pair<int, int> cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col, pos.row};
  }

 private:
  VTerm *vt_;
  VTermScreen *screen_;
};

// Where the model and the terminal first disagree (a cell's glyph, the
// attribute of a drawn cell, or the cursor); "" when they agree.
inline std::string first_difference(const platform::Screen &model, const Terminal &term) {
  for (int r = 0; r < platform::kRows; ++r)
    for (int c = 0; c < platform::kColumns; ++c) {
      const platform::Cell &cell = model.at(c, r);
      auto at = [&] { return " at column " + std::to_string(c + 1) + " row " + std::to_string(r + 1); };
      if (platform::cp437_glyph(cell.ch) != term.glyph(c, r)) return "glyph" + at();
      if (cell.ch != ' ' && cell.attr != term.attr(c, r)) return "attribute" + at();
    }
  if (std::make_pair(model.cursor_column(), model.cursor_row()) != term.cursor()) return "cursor";
  return "";
}

}  // namespace vterm_judge
