// The caller's key bytes made into keys: CR LF, CR NUL and a bare CR are one
// Enter, DEL is Backspace, a lone Esc is 27, and cursor or function key
// sequences are dropped whole so that no stray Esc reaches a module; so is an
// OSC (a terminal's title or colour report) with everything up to its end.
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "platform/terminal/encoder.h"

namespace platform {

class CallerInput {
 public:
  explicit CallerInput(Charset charset = Charset::Utf8) : charset_(charset) {}
  void set_charset(Charset charset) { charset_ = charset; }
  // Take bytes as they arrive; a pair split across two calls still folds.
  void feed(std::string_view bytes);
  // No more bytes came for a while: a pending Esc was a real Esc.
  void idle();
  bool has_key() const { return !keys_.empty(); }
  int pop_key();
  // An Esc is waiting to be told apart from a sequence.
  bool esc_pending() const { return state_ == State::Esc; }

 private:
  enum class State { Ground, Cr, Esc, CsiStart, Csi, Ss3, Utf8, Osc, OscEsc };
  void byte(unsigned char b);
  void utf8_byte(unsigned char b);
  void osc_byte(unsigned char b);

  Charset charset_;
  State state_ = State::Ground;
  char32_t code_ = 0;
  int utf8_left_ = 0;
  size_t osc_length_ = 0;
  std::deque<int> keys_;
};

// Text typed in UTF-8 (a shell, an SSH client's user name and password) as
// the board keeps it: code page 437, as a caller's keys arrive; what code
// page 437 lacks gets the stand-in a caller's key gets; control keys are dropped.
std::string cp437_from_typed_utf8(std::string_view utf8);

}  // namespace platform
