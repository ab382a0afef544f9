// The caller's input normaliser.
#include "platform/terminal/caller_input.h"

#include "platform/terminal/cp437.h"

namespace platform {

// Feed raw bytes from the caller.
void CallerInput::feed(std::string_view bytes) {
  for (unsigned char b : bytes) byte(b);
}

// A quiet line ends an Esc that no sequence followed.
void CallerInput::idle() {
  if (state_ == State::Esc) keys_.push_back(27);
  if (state_ != State::Utf8) state_ = State::Ground;
}

// Next key, oldest first.
int CallerInput::pop_key() {
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

// One byte through the state machine.
void CallerInput::byte(unsigned char b) {
  switch (state_) {
    case State::Cr:
      state_ = State::Ground;
      if (b == 0 || b == '\n') return;  // the second half of an Enter
      break;
    case State::Esc:
      if (b == '[') { state_ = State::CsiStart; return; }
      if (b == 'O') { state_ = State::Ss3; return; }
      keys_.push_back(27);
      state_ = State::Ground;
      break;
    case State::CsiStart:
      // The Linux console's F1-F5 are Esc [ [ and one letter.
      state_ = b == '[' ? State::Ss3 : State::Csi;
      if (b == '[') return;
      [[fallthrough]];
    case State::Csi:
      if (b >= 0x40 && b <= 0x7e) state_ = State::Ground;  // final byte ends the sequence
      return;
    case State::Ss3:
      state_ = State::Ground;
      return;
    case State::Utf8:
      utf8_byte(b);
      return;
    case State::Ground:
      break;
  }
  if (b == '\r') {
    keys_.push_back(13);
    state_ = State::Cr;
  } else if (b == '\n') {
    keys_.push_back(13);
  } else if (b == 0x1b) {
    state_ = State::Esc;
  } else if (b == 0x7f) {
    keys_.push_back(8);
  } else if (b == 0) {
    // a NUL alone carries nothing
  } else if (b >= 0x80 && charset_ == Charset::Utf8) {
    utf8_byte(b);
  } else {
    keys_.push_back(b);
  }
}

// Collect a UTF-8 character and keep it when code page 437 can show it.
void CallerInput::utf8_byte(unsigned char b) {
  if (state_ != State::Utf8) {
    if ((b & 0xE0) == 0xC0) { code_ = b & 0x1F; utf8_left_ = 1; }
    else if ((b & 0xF0) == 0xE0) { code_ = b & 0x0F; utf8_left_ = 2; }
    else if ((b & 0xF8) == 0xF0) { code_ = b & 0x07; utf8_left_ = 3; }
    else return;  // a stray continuation byte
    state_ = State::Utf8;
    return;
  }
  if ((b & 0xC0) != 0x80) {  // broken sequence: start over with this byte
    state_ = State::Ground;
    byte(b);
    return;
  }
  code_ = (code_ << 6) | (b & 0x3F);
  if (--utf8_left_ > 0) return;
  state_ = State::Ground;
  int c = cp437_from_unicode(code_);
  if (c >= 0x80) keys_.push_back(c);
}

}  // namespace platform
