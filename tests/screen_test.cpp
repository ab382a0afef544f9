// The screen model's reading of the host byte language.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/terminal/screen.h"

namespace {
using platform::Screen;

// Each case draws on a fresh Screen, so no colour or cursor position carries over. The table
// counts columns and rows from 1, as goto_xy does, while the cursor getters, row_text and at count
// from 0, hence the +1 and -1 below.
TEST(Screen, HostBytesMoveAndColour) {
  struct {
    const char *name;
    std::function<void(Screen &)> draw;
    int column, row;      // cursor afterwards, from 1
    // Kept apart from the cursor because the two can differ by a row: the wrap case leaves its
    // glyph at 80,3 and the cursor at 1,4.
    int cell_column, cell_row;
    const char *glyph;    // that cell's glyph
    // PC text attribute: 0x8c is the blink bit 0x80 plus foreground 12.
    uint8_t attr;
  } cases[] = {
      {"colour bytes pick the palette", [](Screen &s) { s.write("\x01" "A"); }, 2, 1, 1, 1, "A", 0x0e},
      {"0x11-0x17 blink", [](Screen &s) { s.write("\x14" "B"); }, 2, 1, 1, 1, "B", 0x8c},
      {"line feed goes to column 1 of the next row", [](Screen &s) { s.write("ab\x0a" "c"); }, 2, 2, 1, 2, "c", 0x07},
      {"CR goes to column 1", [](Screen &s) { s.write("ab\x0d" "c"); }, 2, 1, 1, 1, "c", 0x07},
      {"backspace at column 1 stays", [](Screen &s) { s.write("\x08" "d"); }, 2, 1, 1, 1, "d", 0x07},
      {"clear homes the cursor", [](Screen &s) { s.write("xyz\x0c"); }, 1, 1, 1, 1, " ", 0x07},
      {"0x10 is a glyph", [](Screen &s) { s.write("\x10"); }, 2, 1, 1, 1, "►", 0x07},
      {"column 0 counts as 1", [](Screen &s) { s.goto_xy(0, 5); s.write("e"); }, 2, 5, 1, 5, "e", 0x07},
      {"the 80th column wraps at once", [](Screen &s) { s.goto_xy(80, 3); s.write("f"); }, 1, 4, 80, 3, "f", 0x07},
      {"a raw colour number is a PC foreground", [](Screen &s) { s.set_color(12); s.write("g"); }, 2, 1, 1, 1, "g", 0x0c},
      {"clear to end of row keeps the cursor",
       [](Screen &s) { s.write("hello"); s.goto_xy(3, 1); s.clear_eol(); }, 3, 1, 3, 1, " ", 0x07},
  };
  for (const auto &c : cases) {
    Screen s;
    c.draw(s);
    EXPECT_EQ(s.cursor_column() + 1, c.column) << c.name;
    EXPECT_EQ(s.cursor_row() + 1, c.row) << c.name;
    std::string row = s.row_text(c.cell_row - 1);
    // Row text is UTF-8: find the glyph of the cell by walking code points.
    size_t at = 0;
    // Each pass skips one lead byte and its continuation bytes, so a three-byte glyph such as ►
    // still counts as one column.
    for (int col = 1; col < c.cell_column; ++col) {
      ++at;
      while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80) ++at;
    }
    EXPECT_EQ(row.compare(at, std::strlen(c.glyph), c.glyph), 0) << c.name << ": " << row;
    EXPECT_EQ(s.at(c.cell_column - 1, c.cell_row - 1).attr, c.attr) << c.name;
  }
}

TEST(Screen, TheBottomRowScrollsAndPokesLeaveTheCursor) {
  Screen s;
  s.write("top\x0a");
  // The cursor starts on row 1, counted from 0: 23 feeds reach row 24 and the last one scrolls
  // "top" away.
  for (int i = 0; i < 24; ++i) s.write("\x0a");
  EXPECT_EQ(s.row_text(0).substr(0, 3), "   ");
  EXPECT_EQ(s.cursor_row(), 24);
  s.poke(0, 'Z', 0x1e);
  EXPECT_EQ(s.at(0, 0).ch, 'Z');
  EXPECT_EQ(s.at(0, 0).attr, 0x1e);
  // Writing the Z instead of poking it would have left column 1.
  EXPECT_EQ(s.cursor_column(), 0);
  EXPECT_EQ(s.cursor_row(), 24);
}
}  // namespace
