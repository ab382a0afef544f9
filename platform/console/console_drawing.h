// The sysop's view drawn as terminal bytes: a local screen model and a
// status line in, the bytes that bring a terminal of a given size up to
// them out, sending only what changed since the last frame. It writes
// nowhere: the terminal console writes the bytes to its terminal, the
// browser's console sends them to the page's xterm.js.
#pragma once
#include <array>
#include <string>

#include "platform/terminal/encoder.h"
#include "platform/terminal/screen.h"

namespace platform {

class ConsoleDrawing {
 public:
  // The terminal's size; a change draws everything anew.
  void resize(int width, int height);
  // Everything anew at the next frame (a new terminal, a shell came back).
  void redraw() { full_redraw_ = true; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The bytes for this frame; titled tells that the status went into the
  // window's title (a terminal too short for it below the screen).
  std::string frame(const Screen &local, const std::string &status, bool &titled);

 private:
  int width_ = 80, height_ = 26;
  bool full_redraw_ = true;
  std::array<Cell, kColumns * kRows> shown_{};
  std::string shown_status_;
  int shown_offset_ = 0;
  bool notice_shown_ = false;  // the notice of a window too small for the screen
  Encoder encoder_{true, Charset::Utf8};
};

}  // namespace platform
