// The caller's terminal encoder: ANSI (SGR, cursor and erase sequences) or
// plain text with CR LF, in CP437 or UTF-8.
#include "platform/terminal/encoder.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminal_family.h"

namespace platform {
namespace {
// PC colour order (blue first) to ANSI order (red first).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Stand-ins for the glyphs of control bytes on a raw CP437 terminal, which
// would take those bytes as controls.
char cp437_safe(uint8_t ch) {
  switch (ch) {
    case 0x10: return '>';
    case 0x11: return '<';
    case 0x18: return '^';
    case 0x19: return 'v';
    case 0x1a: return '>';
    case 0x1b: return '<';
    case 0x1e: return '^';
    case 0x1f: return 'v';
    case 0x07: case 0x09: return 'o';
    default: return '*';
  }
}
}  // namespace

// BBS terminals save with ESC [ s (ANSI.SYS had no other); Unix terminals with ESC 7.
std::optional<CursorSave> cursor_save_of_terminal(std::string_view terminal_type) {
  std::optional<TerminalFamily> family = terminal_family(terminal_type);
  if (!family) return std::nullopt;
  return *family == TerminalFamily::Bbs ? CursorSave::Sco : CursorSave::Dec;
}

// Switch between ANSI and plain output.
void Encoder::set_ansi(bool ansi) {
  if (ansi != ansi_) forget();
  ansi_ = ansi;
}

// Switch the character set; what the terminal shows is drawn anew.
void Encoder::set_charset(Charset charset) {
  if (charset != charset_) forget();
  charset_ = charset;
}

// Learn the caller's terminal type; the saved cursor starts afresh.
void Encoder::set_terminal_type(std::string_view terminal_type) {
  told_saves_ = cursor_save_of_terminal(terminal_type);
  saved_ = Place{};
  far_from_row_ = -1;
}

// How this terminal's cursor is saved: as its type says, else ESC 7 on
// UTF-8 (a terminal of our time) and not at all on an unknown code page 437 one.
CursorSave Encoder::saves() const {
  if (told_saves_) return *told_saves_;
  return charset_ == Charset::Utf8 ? CursorSave::Dec : CursorSave::None;
}

// Forget what the terminal shows; the next output is absolute.
void Encoder::forget() {
  column_ = row_ = -1;
  pen_ = -1;
  saved_ = Place{};
  far_from_row_ = -1;
  plain_column_ = -1;
  forget_cells();
}

// No cell of the terminal is known any more.
void Encoder::forget_cells() {
  for (Shown &cell : shown_) cell.known = false;
}

// A blank looks the same in any foreground: only the background (and blink,
// which some terminals show on blanks too) must match.
bool Encoder::looks_same(int column, int row, uint8_t ch, uint8_t attr) {
  if (!tracked(column, row)) return false;
  const Shown &cell = shown(column, row);
  if (!cell.known || cell.ch != ch) return false;
  if (ch == ' ') return ((cell.attr ^ attr) & 0xf0) == 0;
  return cell.attr == attr;
}

// The terminal shows only blanks of attr's background from column to the end of the row.
bool Encoder::blank_from(int column, int row, uint8_t attr) {
  for (int c = column; c < kColumns; ++c)
    if (!looks_same(c, row, ' ', attr)) return false;
  return true;
}

// The terminal blanked a row from a column on, in attr's background.
void Encoder::blank_row(int row, int from, uint8_t attr) {
  if (!tracked(from, row)) return;
  for (int c = from; c < kColumns; ++c) shown(c, row) = Shown{' ', static_cast<uint8_t>(attr & 0xf0), true};
}

// The cheapest way along one row from column from to column (no bytes when equal):
// Backspaces, a cursor sequence, or the glyphs already there printed again in the pen.
std::string Encoder::horizontal(int from, int column, int row, int pen) const {
  if (from == column) return "";
  if (column == 0) return "\r";
  std::string best;
  if (column < from) {
    int left = from - column;
    best = left <= 3 ? std::string(static_cast<size_t>(left), '\b') : "\x1b[" + std::to_string(left) + "D";
    std::string cr = "\r" + horizontal(0, column, row, pen);
    return cr.size() < best.size() ? cr : best;
  }
  int right = column - from;
  best = right == 1 ? "\x1b[C" : "\x1b[" + std::to_string(right) + "C";
  if (right < static_cast<int>(best.size()) && tracked(column, row)) {
    std::string again;
    for (int c = from; c < column; ++c) {
      const Shown &cell = shown_[static_cast<size_t>(row * kColumns + c)];
      bool same_look = cell.ch == ' ' ? ((cell.attr ^ pen) & 0xf0) == 0 : cell.attr == pen;
      if (!cell.known || !same_look || cell.ch < 0x20 || cell.ch == 0x7f || (charset_ == Charset::Utf8 && cell.ch >= 0x80))
        return best;
      again += static_cast<char>(cell.ch);
    }
    return again;
  }
  return best;
}

// The shortest way to move the terminal's cursor from one place to another
// while the pen is pen: an absolute sequence, or a vertical step and the
// cheapest way along the row. A line feed steps down only after a carriage
// return: many peers return the carriage on LF too (a board that turns LF
// into CR LF, a client in line mode, a terminal's own output processing), so
// the column after a bare LF is not known.
std::string Encoder::move_bytes(int from_column, int from_row, int column, int row, int pen) const {
  if (column == from_column && row == from_row) return "";
  std::string best = "\x1b[" + std::to_string(row + 1) + (column == 0 ? "" : ";" + std::to_string(column + 1)) + "H";
  if (column == 0 && row == 0) best = "\x1b[H";
  if (from_row < 0 || from_column < 0) return best;
  int down = row - from_row;
  // Reprinted glyphs are read on the target row, so the vertical step comes first.
  std::string step = down == 0 ? std::string()
                               : "\x1b[" + (std::abs(down) == 1 ? std::string() : std::to_string(std::abs(down))) +
                                     (down > 0 ? "B" : "A");
  std::string rel = step + horizontal(from_column, column, row, pen);
  if (rel.size() <= best.size()) best = rel;
  if (down > 0 && down <= 3 && row < kRows - 1) {
    std::string lines = "\r" + std::string(static_cast<size_t>(down), '\n') + horizontal(0, column, row, pen);
    if (lines.size() <= best.size()) best = lines;
  }
  return best;
}

// Move the terminal's cursor, the pen as it is.
void Encoder::move_to(int column, int row) {
  if (ansi_) reach(column, row, -1);
}

// Bring the cursor (and the pen, unless attr is -1) to a cell the cheapest
// way: moving first may reprint the glyphs on the way in the old pen, setting
// the pen first in the new one. Most terminals also have one saved cursor:
// when the cursor jumps back and forth between two rows, as when both sides
// of a chat type, the place left is saved so that the next jump back costs
// two or three bytes. ESC 8 brings back the pen saved with the place, so the
// jump back needs no colours; the code page 437 world's ESC [ u brings back
// the place only (xterm's the pen too), so the colours follow it, set so
// that they come out the same either way.
void Encoder::reach(int column, int row, int attr) {
  int pen = attr < 0 ? pen_ : attr;
  if (column == column_ && row == row_ && pen == pen_) return;
  std::string set = pen_bytes(pen_, pen);
  std::string move_first = move_bytes(column_, row_, column, row, pen_) + set;
  std::string pen_first = set + move_bytes(column_, row_, column, row, pen);
  std::string best = pen_first.size() < move_first.size() ? pen_first : move_first;
  CursorSave saves = this->saves();
  bool restored = false;
  if (saves != CursorSave::None && saved_.row >= 0 && saved_.pen >= 0 && pen_ >= 0) {
    std::string back;
    if (saves == CursorSave::Dec)
      back = "\x1b" "8" + move_bytes(saved_.column, saved_.row, column, row, saved_.pen) + pen_bytes(saved_.pen, pen);
    else if (saved_.pen == pen || saved_.pen == pen_)
      // The colours set from the pen before the restore give the same pen
      // after it from either: they only set what differs from the new pen.
      back = "\x1b[u" + pen_bytes(pen_, pen) + move_bytes(saved_.column, saved_.row, column, row, pen);
    if (!back.empty() && back.size() < best.size()) {
      best = back;
      restored = true;
    }
  }
  bool far = std::abs(row - row_) > 3 || row_ < 0;
  // ESC [ s and ESC [ u cost six bytes together: a place the way back
  // reaches in as few is not worth saving.
  bool worth = saves == CursorSave::Dec || (row_ >= 0 && column_ >= 0 && move_bytes(column, row, column_, row_, pen_).size() > 6);
  if (!restored && far && saves != CursorSave::None && worth && row_ >= 0 && pen_ >= 0 && row == far_from_row_) {
    best = (saves == CursorSave::Dec ? "\x1b" "7" : "\x1b[s") + best;
    saved_ = Place{column_, row_, pen_};
  }
  if (far) far_from_row_ = row_;
  out_ += best;
  column_ = column;
  row_ = row;
  pen_ = pen;
}

// Set the terminal's colours with the fewest parameters: only what changes,
// and a reset only when bold or blink must go off (SGR has no shorter way).
std::string Encoder::pen_bytes(int from, int attr) const {
  if (!ansi_ || attr == from || attr < 0) return "";
  int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
  bool bold = attr & 0x08, blink = attr & 0x80;
  bool reset = from < 0 || (((from & 0x08) != 0) && !bold) || (((from & 0x80) != 0) && !blink);
  int old_fg = reset ? 7 : (from & 0x07), old_bg = reset ? 0 : ((from >> 4) & 0x07);
  bool old_bold = !reset && (from & 0x08), old_blink = !reset && (from & 0x80);
  std::string params = reset ? "0" : "";
  auto add = [&params](const std::string &p) { params += (params.empty() ? "" : ";") + p; };
  if (bold && !old_bold) add("1");
  if (blink && !old_blink) add("5");
  if (fg != old_fg) add("3" + std::to_string(kAnsiColor[fg]));
  if (bg != old_bg) add("4" + std::to_string(kAnsiColor[bg]));
  if (params == "0") params.clear();  // ESC [ m resets all
  return "\x1b[" + params + "m";
}

// Set the terminal's colours.
void Encoder::set_pen(uint8_t attr) {
  if (!ansi_) return;
  out_ += pen_bytes(pen_, attr);
  pen_ = attr;
}

// Blanks the terminal makes take the pen's background: only that must match.
void Encoder::ensure_background(uint8_t attr) {
  if (pen_ < 0 || ((pen_ ^ attr) & 0x70) != 0) set_pen(attr);
}

// Bytes of one glyph in the caller's character set.
void Encoder::put_glyph_bytes(uint8_t ch) {
  if (charset_ == Charset::Utf8) {
    utf8_append(out_, cp437_glyph(ch));
  } else if (ch < 0x20 || ch == 0x7f) {
    out_ += ch == 0 ? ' ' : cp437_safe(ch);
  } else {
    out_ += static_cast<char>(ch);
  }
}

// A glyph drawn on the model.
void Encoder::glyph(int column, int row, uint8_t ch, uint8_t attr) {
  if (ansi_) {
    if (looks_same(column, row, ch, attr)) return;  // the terminal shows it already
    reach(column, row, ch == ' ' && pen_ >= 0 && ((pen_ ^ attr) & 0xf0) == 0 ? static_cast<uint8_t>(pen_) : attr);
  }
  put_glyph_bytes(ch);
  if (!ansi_) {
    if (plain_column_ >= 0) plain_column_ = column + 1 < kColumns ? plain_column_ + 1 : -1;
    return;
  }
  if (tracked(column, row)) shown(column, row) = Shown{ch, static_cast<uint8_t>(pen_), true};
  if (column + 1 < kColumns)
    column_ = column + 1;
  else
    column_ = row_ = -1;  // terminals differ at the last column
}

// The model went to the next row.
void Encoder::line_feed(bool scrolled) {
  if (!ansi_) {
    out_ += "\r\n";
    plain_column_ = 0;
    return;
  }
  if (!scrolled) return;  // the next glyph moves there when it must
  move_to(0, kRows - 1);
  ensure_background(0x07);
  out_ += "\n";
  std::move(shown_.begin() + kColumns, shown_.end(), shown_.begin());
  blank_row(kRows - 1, 0, static_cast<uint8_t>(pen_));
}

// The model went to column 1.
void Encoder::carriage_return() {
  if (!ansi_) {
    out_ += "\r";
    plain_column_ = 0;
  }
}

// The model went one column left.
void Encoder::backspace() {
  if (!ansi_) {
    out_ += "\b";
    if (plain_column_ > 0) --plain_column_;
  }
}

// The model was cleared. A plain terminal may take the form feed for a line
// feed or ignore it, so its new screen starts on a line of its own.
void Encoder::cleared() {
  if (!ansi_) {
    out_ += plain_column_ == 0 ? "\x0c" : "\r\n\x0c";
    plain_column_ = 0;
    return;
  }
  set_pen(0x07);
  out_ += "\x1b[H\x1b[2J";
  column_ = row_ = 0;
  for (int r = 0; r < kRows; ++r) blank_row(r, 0, 0x07);
}

// The model's row was erased from a column on.
void Encoder::erased_to_eol(int column, int row, uint8_t attr) {
  if (!ansi_ || blank_from(column, row, attr)) return;
  ensure_background(attr);
  move_to(column, row);
  out_ += "\x1b[K";
  blank_row(row, column, static_cast<uint8_t>(pen_));
}

// Bring the terminal cursor to where the model's cursor stands.
void Encoder::sync_cursor(int column, int row) { move_to(column, row); }

}  // namespace platform
