// The caller's terminal encoder: ANSI (SGR, cursor and erase sequences) or
// plain text with CR LF, in CP437 or UTF-8.
#include "platform/terminal/encoder.h"

#include <string>
#include <utility>

#include "platform/terminal/cp437.h"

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

// Switch between ANSI and plain output.
void Encoder::set_ansi(bool ansi) {
  if (ansi != ansi_) forget();
  ansi_ = ansi;
}

// Forget what the terminal shows; the next output is absolute.
void Encoder::forget() {
  column_ = row_ = -1;
  pen_ = -1;
}

// Move the terminal's cursor, choosing the shortest sequence.
void Encoder::move_to(int column, int row) {
  if (!ansi_ || (column == column_ && row == row_)) return;
  std::string best = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  if (column == 0 && row == 0) best = "\x1b[H";
  if (row_ >= 0 && column_ >= 0) {
    std::string rel;
    int down = row - row_;
    if (down > 0 && down <= 3 && column == 0) {
      rel = (column_ == 0 ? "" : "\r") + std::string(static_cast<size_t>(down), '\n');
    } else if (down > 0 && down <= 3 && column == column_) {
      rel = std::string(static_cast<size_t>(down), '\n');
    } else if (row == row_) {
      if (column == 0)
        rel = "\r";
      else if (column == column_ - 1)
        rel = "\b";
      else if (column > column_)
        rel = column == column_ + 1 ? "\x1b[C" : "\x1b[" + std::to_string(column - column_) + "C";
      else
        rel = "\x1b[" + std::to_string(column_ - column) + "D";
    } else if (column == column_) {
      int d = row - row_;
      rel = d > 0 ? "\x1b[" + (d == 1 ? std::string() : std::to_string(d)) + "B"
                  : "\x1b[" + (d == -1 ? std::string() : std::to_string(-d)) + "A";
    }
    if (!rel.empty() && rel.size() < best.size()) best = rel;
  }
  out_ += best;
  column_ = column;
  row_ = row;
}

// Set the terminal's colours with the fewest parameters: only what changes,
// and a reset only when bold or blink must go off (SGR has no shorter way).
void Encoder::set_pen(uint8_t attr) {
  if (!ansi_ || attr == pen_) return;
  int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
  bool bold = attr & 0x08, blink = attr & 0x80;
  bool reset = pen_ < 0 || (((pen_ & 0x08) != 0) && !bold) || (((pen_ & 0x80) != 0) && !blink);
  int old_fg = reset ? 7 : (pen_ & 0x07), old_bg = reset ? 0 : ((pen_ >> 4) & 0x07);
  bool old_bold = !reset && (pen_ & 0x08), old_blink = !reset && (pen_ & 0x80);
  std::string params = reset ? "0" : "";
  auto add = [&params](const std::string &p) { params += (params.empty() ? "" : ";") + p; };
  if (bold && !old_bold) add("1");
  if (blink && !old_blink) add("5");
  if (fg != old_fg) add("3" + std::to_string(kAnsiColor[fg]));
  if (bg != old_bg) add("4" + std::to_string(kAnsiColor[bg]));
  if (params == "0") params.clear();  // ESC [ m resets all
  out_ += "\x1b[" + params + "m";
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
    move_to(column, row);
    set_pen(attr);
  }
  put_glyph_bytes(ch);
  if (!ansi_) return;
  if (column + 1 < kColumns)
    column_ = column + 1;
  else
    column_ = row_ = -1;  // terminals differ at the last column
}

// The model went to the next row.
void Encoder::line_feed(bool scrolled) {
  if (!ansi_) {
    out_ += "\r\n";
    return;
  }
  if (!scrolled) return;  // the next glyph moves there when it must
  move_to(0, kRows - 1);
  ensure_background(0x07);
  out_ += "\n";
}

// The model went to column 1.
void Encoder::carriage_return() {
  if (!ansi_) out_ += "\r";
}

// The model went one column left.
void Encoder::backspace() {
  if (!ansi_) out_ += "\b";
}

// The model was cleared.
void Encoder::cleared() {
  if (!ansi_) {
    out_ += "\x0c";
    return;
  }
  set_pen(0x07);
  out_ += "\x1b[H\x1b[2J";
  column_ = row_ = 0;
}

// The model's row was erased from a column on.
void Encoder::erased_to_eol(int column, int row, uint8_t attr) {
  if (!ansi_) return;
  move_to(column, row);
  ensure_background(attr);
  out_ += "\x1b[K";
}

// Bring the terminal cursor to where the model's cursor stands.
void Encoder::sync_cursor(int column, int row) { move_to(column, row); }

}  // namespace platform
