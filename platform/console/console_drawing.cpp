// The sysop's view as terminal bytes.
#include "platform/console/console_drawing.h"

#include <algorithm>

#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// The rows the modules draw on; the model's last row only takes text that scrolls.
constexpr int kModuleRows = 24;

// The status line as the window's title (OSC 2), in UTF-8; the status holds
// no control byte that could end the sequence early.
std::string status_title(const std::string &status) {
  std::string text = cp437_to_utf8(status);
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return "\x1b]2;" + text + "\x07";
}

// What a window too small for the rows a module draws on tells the sysop on
// its last row, since the rows it cannot show are not shown at all.
std::string too_small_notice(int width, int height) {
  return " Window " + std::to_string(width) + "x" + std::to_string(height) + " too small: " +
         std::to_string(kColumns) + "x" + std::to_string(kModuleRows) + " shows the whole screen";
}
}  // namespace

// A new size: nothing on the terminal is known any more.
void ConsoleDrawing::resize(int width, int height) {
  if (width < 1 || height < 2) return;
  if (width != width_ || height != height_) full_redraw_ = true;
  width_ = width;
  height_ = height;
}

// What changed: screen cells, the status line, the cursor.
std::string ConsoleDrawing::frame(const Screen &local, const std::string &status, bool &titled) {
  titled = false;
  if (full_redraw_) {
    encoder_.forget();
    encoder_.cleared();
    shown_.fill(Cell{});
    shown_status_.clear();
    notice_shown_ = false;
    full_redraw_ = false;
  }
  // The status goes below the rows a module draws on, or where there is no
  // room for it there, into the window's title: never over a module's row.
  // A window that cannot show them all says so on its last row instead.
  bool status_below = height_ - 1 >= kModuleRows && width_ >= kColumns;
  bool too_small = height_ < kModuleRows || width_ < kColumns;
  int view = std::min(kRows, status_below || too_small ? height_ - 1 : height_);
  int columns = std::min(kColumns, width_);
  int offset = std::clamp(local.cursor_row() - view + 1, 0, kRows - view);
  if (offset != shown_offset_) {
    shown_offset_ = offset;
    encoder_.cleared();
    shown_.fill(Cell{});
    notice_shown_ = false;
  }
  for (int r = 0; r < view; ++r)
    for (int c = 0; c < columns; ++c) {
      const Cell &cell = local.at(c, r + offset);
      Cell &seen = shown_[(r + offset) * kColumns + c];
      if (cell == seen) continue;
      encoder_.glyph(c, r, cell.ch, cell.attr);
      seen = cell;
    }
  std::string title;
  if (too_small && !notice_shown_) {
    std::string line = too_small_notice(width_, height_).substr(0, static_cast<size_t>(columns));
    line.resize(static_cast<size_t>(columns), ' ');
    for (int c = 0; c < columns; ++c) encoder_.glyph(c, view, static_cast<uint8_t>(line[c]), 0x70);
    notice_shown_ = true;
  }
  if (status != shown_status_ && status_below) {
    std::string line = status.substr(0, static_cast<size_t>(columns));
    line.resize(static_cast<size_t>(columns), ' ');
    for (int c = 0; c < columns; ++c) encoder_.glyph(c, view, static_cast<uint8_t>(line[c]), 0x70);
  } else if (status != shown_status_) {
    title = status_title(status);
    titled = true;
  }
  shown_status_ = status;
  int row = local.cursor_row() - offset;
  encoder_.sync_cursor(std::min(local.cursor_column(), columns - 1), row);
  return encoder_.take() + title;
}

}  // namespace platform
