// The sysop's view as a terminal of each size shows it, judged by libvterm.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/console/console_drawing.h"
#include "tests/vterm_terminal.h"

namespace {
// A terminal's row as text, trailing blanks cut.
std::string row_text(const vterm_judge::Terminal &term, int row, int width) {
  std::string out;
  for (int c = 0; c < width; ++c) platform::utf8_append(out, term.glyph(c, row));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A window that cannot show the 80x24 a module draws on says so below the
// rows it shows, instead of leaving the sysop to guess at the rows he does
// not see; one that can show them all keeps them for the screen (and the
// status line below it where there is room). The rows shown follow the cursor.
TEST(ConsoleDrawing, AWindowTooSmallForTheScreenSaysSo) {
  platform::Screen local;
  local.write("\x0c" "the top row");
  for (int r = 2; r <= 24; ++r) local.write("\x0arow " + std::to_string(r));
  const struct {
    int width, height;
    const char *below;  // the row below the screen's rows shown, or the last
  } cases[] = {
      {60, 20, "Window 60x20 too small: 80x24 shows the whole screen"},
      {80, 23, "Window 80x23 too small: 80x24 shows the whole screen"},
      {40, 30, "Window 40x30 too small: 80x24 shows th"},
      {80, 24, "row 24"},
      {90, 26, "Node 1 | status"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    platform::ConsoleDrawing drawing;
    drawing.resize(c.width, c.height);
    bool titled = false;
    vterm_judge::Terminal term(c.height, c.width);
    term.feed(drawing.frame(local, " Node 1 | status", titled));
    term.feed(drawing.frame(local, " Node 1 | status 2", titled));  // a later frame keeps it
    std::string below = row_text(term, std::min(c.height, platform::kRows + 1) - 1, c.width);
    while (!below.empty() && below.front() == ' ') below.erase(below.begin());
    EXPECT_EQ(below.rfind(c.below, 0), 0u) << below;
    bool cursor_row_shown = false;
    for (int r = 0; r < c.height; ++r) cursor_row_shown = cursor_row_shown || row_text(term, r, c.width) == "row 24";
    EXPECT_TRUE(cursor_row_shown);
  }
}
}  // namespace
