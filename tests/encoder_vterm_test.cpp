// The caller's byte stream judged by a real terminal emulator: whatever the
// screen model shows, libvterm must show too, after our encoder's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "platform/terminal/cp437.h"
#include "platform/terminal/encoder.h"
#include "platform/terminal/screen.h"
#include "tests/line_ends.h"
#include "tests/vterm_terminal.h"

namespace {
using platform::Screen;

using vterm_judge::Terminal;

// The model and the terminal agree on every cell, every attribute of a drawn cell, and the cursor.
void expect_same(const Screen &model, const Terminal &term, const std::string &label) {
  EXPECT_EQ("", vterm_judge::first_difference(model, term)) << label;
}

struct Drive {
  Screen model;
  platform::Encoder encoder{true, platform::Charset::Utf8};
  Terminal term;
  Drive() { model.set_listener(&encoder); }
  void sync() {
    encoder.sync_cursor(model.cursor_column(), model.cursor_row());
    term.feed(encoder.take());
  }
};

struct Scene {
  const char *name;
  std::function<void(Screen &)> draw;
};

const Scene kScenes[] = {
    {"colours, line feeds and carriage returns",
     [](Screen &s) { s.write("\x0c\x04 -=\xf0\x03 WendaChat \x02v2.02\x0a\x0a\x07Hello\x0dJ\x0a\x11" "blink"); }},
    {"eighty letters wrap the cursor to the next row",
     [](Screen &s) { s.write(std::string(80, 'a') + "b"); }},
    {"the last row scrolls the screen up",
     [](Screen &s) {
       for (int i = 0; i < 30; ++i) s.write("\x01line " + std::to_string(i) + "\x0a");
       s.write("\x02tail");
     }},
    {"cursor moves and erasing to the end of the row",
     [](Screen &s) {
       s.write(std::string(80 * 3, 'x'));
       s.goto_xy(10, 2);
       s.clear_eol();
       s.goto_xy(0, 12);
       s.set_color(5);
       s.write("at 1,12");
       s.goto_xy(80, 25);
       s.write("z");
     }},
    {"two sides typing in turn on two rows, as in the chat",
     [](Screen &s) {
       s.write("\x0c");
       for (int i = 0; i < 150; ++i) {
         bool sysop = i % 2 == 0;
         s.goto_xy(1 + (i / 2) % 70 + (sysop ? 0 : 3), sysop ? 3 : 15);
         s.set_color(sysop ? 6 : 2);
         s.write(std::string(1, i % 9 == 8 ? ' ' : static_cast<char>('a' + i % 26)));
       }
     }},
    {"backspace and glyphs of control bytes",
     [](Screen &s) { s.write("ab\x08\x08" "c\x10\x1b\x7f\x09x\x80\xff"); }},
};

TEST(EncoderJudgedByTerminal, ScenesLookTheSame) {
  for (const Scene &scene : kScenes) {
    Drive d;
    scene.draw(d.model);
    d.sync();
    expect_same(d.model, d.term, scene.name);
  }
}

// Indented lines, one under the other, and a random stream, rendered as a
// peer whose LF also returns the carriage renders them: the encoder never
// relies on LF keeping the column.
TEST(EncoderJudgedByTerminal, PeersWhoseLineFeedReturnsTheCarriageSeeTheSame) {
  Drive d;
  d.model.write("\x0c");
  for (int row = 2; row <= 6; ++row) {
    d.model.goto_xy(row == 4 ? 12 : 9, row);
    d.model.write("\x03" "indented " + std::to_string(row));
    d.sync();
  }
  d.term.feed(lf_returns_carriage(d.encoder.take()));
  expect_same(d.model, d.term, "indented lines");
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 random(seed);
    Drive r;
    for (int step = 0; step < 400; ++step) {
      if (random() % 3 == 0) r.model.goto_xy(static_cast<int>(random() % 81), static_cast<int>(random() % 26));
      r.model.write(std::string(1 + random() % 5, static_cast<char>('a' + random() % 26)));
      if (random() % 3 == 0) r.model.write("\x0a");
      r.encoder.sync_cursor(r.model.cursor_column(), r.model.cursor_row());
      r.term.feed(lf_returns_carriage(r.encoder.take()));
    }
    expect_same(r.model, r.term, "stepping down, seed " + std::to_string(seed));
  }
}

// A long random mix of every operation, the kind of stream a chat makes.
TEST(EncoderJudgedByTerminal, RandomStreamsLookTheSame) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    Drive d;
    for (int step = 0; step < 400; ++step) {
      int what = static_cast<int>(random() % 10);
      if (what < 5) {
        std::string text;
        for (int n = static_cast<int>(random() % 12); n > 0; --n) {
          int b = static_cast<int>(random() % 256);
          if (b == 0x0c || b == 0x09) b = 'q';
          text += static_cast<char>(b);
        }
        d.model.write(text);
      } else if (what < 7) {
        d.model.goto_xy(static_cast<int>(random() % 81), static_cast<int>(random() % 26));
      } else if (what < 8) {
        d.model.clear_eol();
      } else {
        d.model.set_color(static_cast<int>(random() % 8));
      }
      if (random() % 4 == 0) d.sync();
    }
    d.sync();
    expect_same(d.model, d.term, "seed " + std::to_string(seed));
  }
}

// Nothing that is already true is sent: an echoed key at the cursor is one byte.
TEST(EncoderBytes, EchoAtTheCursorCostsOneByte) {
  Drive d;
  d.model.write("\x0c\x06> ");
  d.sync();
  d.model.write("\x06h");
  d.sync();
  d.model.write("\x06i");
  d.sync();
  EXPECT_EQ(d.encoder.take(), "");
  Drive e;
  e.model.write("\x06x");
  e.sync();
  e.model.set_color(6);
  e.model.write("y");
  EXPECT_EQ(e.encoder.take(), "y");
}

// What the terminal shows already costs nothing, and a short step right
// reprints the glyphs on the way rather than send a cursor sequence.
TEST(EncoderBytes, WhatTheTerminalShowsIsNotSentAgain) {
  struct Step {
    const char *name;
    std::function<void(Screen &)> before, step;
    std::string bytes;
  };
  const Step kSteps[] = {
      {"the same text drawn again", [](Screen &s) { s.write("\x0c\x06Hello"); },
       [](Screen &s) { s.goto_xy(1, 1); s.write("\x06Hello"); }, ""},
      {"a blank row erased", [](Screen &s) { s.write("\x0c\x06x"); },
       [](Screen &s) { s.goto_xy(1, 5); s.clear_eol(); }, ""},
      {"a blank typed over a blank", [](Screen &s) { s.write("\x0c\x06" "ab"); },
       [](Screen &s) { s.write(" "); }, ""},
      {"two columns right over known glyphs", [](Screen &s) { s.write("\x0c\x06" "abcd"); s.goto_xy(1, 1); },
       [](Screen &s) { s.goto_xy(3, 1); s.write("\x06" "C"); }, "abC"},
      {"a changed glyph on a known row", [](Screen &s) { s.write("\x0c\x06Hello"); },
       [](Screen &s) { s.goto_xy(1, 1); s.write("\x06Jello"); }, "\rJ"},
  };
  for (const Step &step : kSteps) {
    Drive d;
    step.before(d.model);
    d.sync();
    step.step(d.model);
    std::string out = d.encoder.take();
    EXPECT_EQ(out, step.bytes) << step.name;
    d.term.feed(out);
    d.sync();
    expect_same(d.model, d.term, step.name);
  }
}

// libvterm takes ESC [ s for a margin setting; a terminal of the code page
// 437 world keeps the place there, and ESC [ u goes back to it with the pen
// as it is (ANSI.SYS, SyncTERM). xterm keeps the pen too, as ESC 7 does.
// Both are played here, libvterm drawing the rest.
struct ScoSaves {
  bool with_pen = false;
  std::pair<int, int> saved{0, 0};
  void feed(Terminal &term, const std::string &bytes) {
    if (with_pen) return term.feed(sco_saves_as_dec(bytes));
    for (size_t at = 0; at < bytes.size();) {
      size_t next = std::min(bytes.find("\x1b[s", at), bytes.find("\x1b[u", at));
      term.feed(bytes.substr(at, next - at));
      if (next == std::string::npos) return;
      if (bytes[next + 2] == 's')
        saved = term.cursor();
      else
        term.feed("\x1b[" + std::to_string(saved.second + 1) + ";" + std::to_string(saved.first + 1) + "H");
      at = next + 3;
    }
  }
};

// Both sides of a chat typing in turn: each key is a jump to the other
// window and a colour change. A terminal that keeps the place left in its
// saved cursor makes it cheaper: ESC 7 on a terminal of our time (a UTF-8 one
// unless its type says otherwise), which brings the pen back too; ESC [ s
// where the type is a BBS terminal's, after which the pen is set again, so it
// pays only where the way back costs more than its six bytes (here the two
// sides thirty columns apart). A code page 437 terminal of no known type gets
// only the shortest moves.
TEST(EncoderBytes, BothSidesTypingInTurnStayCheap) {
  struct Case {
    const char *what;
    platform::Charset charset;
    const char *terminal_type;
    bool pen_comes_back;
    double most_per_key;
    const char *saves;
  } cases[] = {
      {"UTF-8, no type", platform::Charset::Utf8, "", false, 10.0, "\x1b" "7"},
      {"UTF-8 xterm", platform::Charset::Utf8, "xterm-256color", false, 10.0, "\x1b" "7"},
      {"code page 437 ansi", platform::Charset::Cp437, "ansi", false, 12.5, "\x1b[s"},
      {"code page 437 SyncTERM, as xterm keeps the pen", platform::Charset::Cp437, "SyncTERM", true, 12.5, "\x1b[s"},
      {"code page 437, no type", platform::Charset::Cp437, "", false, 14.0, nullptr},
  };
  for (const Case &c : cases) {
    Drive d;
    d.encoder = platform::Encoder(true, c.charset);
    d.encoder.set_terminal_type(c.terminal_type);
    ScoSaves sco{c.pen_comes_back};
    d.model.write("\x0c");
    d.sync();
    const int keys = 200;
    std::string all;
    for (int i = 0; i < keys; ++i) {
      bool sysop = i % 2 == 0;
      d.model.goto_xy(1 + (i / 2) % 40 + (sysop ? 0 : 30), sysop ? 4 : 16);
      d.model.set_color(sysop ? 3 : 6);
      d.model.write(std::string(1, static_cast<char>('a' + i % 26)));
      d.encoder.sync_cursor(d.model.cursor_column(), d.model.cursor_row());
      std::string out = d.encoder.take();
      all += out;
      sco.feed(d.term, out);  // letters only: the same bytes in either character set
    }
    EXPECT_LE(static_cast<double>(all.size()) / keys, c.most_per_key) << c.what;
    expect_same(d.model, d.term, c.what);
    if (c.saves)
      EXPECT_NE(all.find(c.saves), std::string::npos) << c.what;
    else
      EXPECT_EQ(all.find("\x1b[s"), std::string::npos) << c.what;
  }
}

// Whether ESC [ u keeps the pen as it is or brings back the saved one, the
// screen comes out the same, with colours changing as they will.
TEST(EncoderBytes, ARestoredPlaceNeverDependsOnWhetherThePenComesBack) {
  Drive d;
  d.encoder = platform::Encoder(true, platform::Charset::Cp437);
  d.encoder.set_terminal_type("ansi");
  d.model.write("\x0c");
  d.sync();
  std::string all;
  for (int i = 0; i < 300; ++i) {
    bool sysop = i % 2 == 0;
    d.model.goto_xy(1 + (i / 2) % 40 + (sysop ? 0 : 30), sysop ? 4 : 16);
    d.model.set_color(sysop ? 3 + (i / 6) % 3 : 6 + 8 * ((i / 10) % 2));
    d.model.write(std::string(1, static_cast<char>('a' + i % 26)));
    d.encoder.sync_cursor(d.model.cursor_column(), d.model.cursor_row());
    all += d.encoder.take();
  }
  EXPECT_NE(all.find("\x1b[u"), std::string::npos);
  for (bool with_pen : {false, true}) {
    Terminal term;
    ScoSaves{with_pen}.feed(term, all);
    expect_same(d.model, term, with_pen ? "the pen comes back" : "the pen stays");
  }
}

// Module text never puts a control byte on the line: the only Esc bytes are
// the encoder's own cursor, erase and colour sequences.
bool only_own_sequences(const std::string &out) {
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (b == '\r' || b == '\n' || b == '\b' || b == 0x0c) continue;
    if (b >= 0x20) continue;
    if (b == 0x1b && i + 1 < out.size() && (out[i + 1] == '7' || out[i + 1] == '8')) {
      ++i;  // the saved cursor
      continue;
    }
    if (b != 0x1b || i + 1 >= out.size() || out[i + 1] != '[') return false;
    size_t j = i + 2;
    while (j < out.size() && (isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
    if (j >= out.size() || std::string("HJKmABCDsu").find(out[j]) == std::string::npos) return false;
    i = j;
  }
  return true;
}

TEST(EncoderBytes, ControlBytesFromTextBecomeGlyphs) {
  const std::string hostile("\x1b[2J\x0e\x7f\x1b]0;title\x1b\\\x1b" "c\x09x");
  for (auto charset : {platform::Charset::Utf8, platform::Charset::Cp437})
    for (bool ansi : {true, false}) {
      Screen s;
      platform::Encoder enc(ansi, charset);
      s.set_listener(&enc);
      s.write(hostile);
      std::string out = enc.take();
      EXPECT_TRUE(only_own_sequences(out)) << "ansi " << ansi << " charset " << int(charset);
    }
}

// Plain callers get text with CR LF, no colours and no cursor moves.
TEST(EncoderBytes, PlainTextHasNoSequences) {
  Screen s;
  platform::Encoder enc(false, platform::Charset::Cp437);
  s.set_listener(&enc);
  s.write("\x0c\x04Hi\x0a\x07there\x0d!");
  s.goto_xy(10, 10);
  s.clear_eol();
  EXPECT_EQ(enc.take(), "\x0cHi\r\nthere\r!");
}
}  // namespace

namespace {
// A plain caller's new screen starts at column 1, wherever the last one left
// the line, as a terminal that takes the form feed for a line feed shows it.
TEST(EncoderBytes, PlainClearStartsOnAFreshLine) {
  struct {
    const char *name, *before;
    const char *expected;
  } cases[] = {
      {"after a prompt", "Your choice: ", "Your choice: \r\n\x0cMenu"},
      {"after a line end", "Bye\x0a", "Bye\r\n\x0cMenu"},
      {"after a carriage return", "abc\x0d", "abc\r\x0cMenu"},
      {"after Backspace to column 1", "a\x08", "a\b\x0cMenu"},
  };
  for (const auto &c : cases) {
    Screen s;
    platform::Encoder enc(false, platform::Charset::Utf8);
    s.set_listener(&enc);
    s.write(c.before);
    s.write("\x0cMenu");
    std::string out = enc.take();
    EXPECT_EQ(out, c.expected) << c.name;
    Terminal term;
    term.feed(out);
    EXPECT_EQ(term.glyph(0, term.cursor().second), U'M') << c.name;
  }
}
}  // namespace
