// The caller's input normaliser.
#include "platform/terminal/caller_input.h"

#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// An OSC that never ends is given up after this many bytes, so
// that a caller's broken terminal cannot swallow the rest of the call.
constexpr size_t kLongestOsc = 512;

// What a UTF-8 caller typed that code page 437 has no glyph for: the
// nearest plain character, nothing for marks that only change the one
// before, else a question mark, so that no typed character vanishes.
int cp437_stand_in(char32_t cp) {
  if ((cp >= 0x300 && cp <= 0x36f) || (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0x200b && cp <= 0x200f) ||
      cp == 0xfeff)
    return 0;
  if (cp >= 0x2010 && cp <= 0x2015) return '-';
  if (cp >= 0x2018 && cp <= 0x201b) return '\'';
  if (cp >= 0x201c && cp <= 0x201f) return '"';
  if (cp == 0x2026) return '.';
  if (cp == 0xa0 || cp == 0x2009 || cp == 0x202f) return ' ';
  return '?';
}
}  // namespace

// Feed raw bytes from the caller.
void CallerInput::feed(std::string_view bytes) {
  for (unsigned char b : bytes) byte(b);
}

// A quiet line ends an Esc that no sequence followed.
void CallerInput::idle() {
  if (state_ == State::Esc) keys_.push_back(27);
  if (state_ != State::Utf8 && state_ != State::Osc && state_ != State::OscEsc) state_ = State::Ground;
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
      if (b == ']') {
        state_ = State::Osc;
        osc_length_ = 0;
        return;
      }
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
    case State::Osc:
    case State::OscEsc:
      osc_byte(b);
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
  if (code_ < 0xa0) return;  // an overlong ASCII byte or a C1 control: never a key
  int c = cp437_from_unicode(code_);
  if (c < 0) c = cp437_stand_in(code_);
  if (c > 0) keys_.push_back(c);
}

// Inside an OSC: everything up to BEL or ESC \ is dropped; CAN
// and SUB cancel it as terminals do.
void CallerInput::osc_byte(unsigned char b) {
  bool was_esc = state_ == State::OscEsc;
  state_ = State::Osc;
  // Given up, or a line end no OSC holds: this byte is a key again.
  if (++osc_length_ > kLongestOsc || b == '\r' || b == '\n') {
    state_ = State::Ground;
    byte(b);
    return;
  }
  if (b == 0x07 || b == 0x18 || b == 0x1a || (was_esc && b == '\\')) {
    state_ = State::Ground;
    return;
  }
  if (b == 0x1b) state_ = State::OscEsc;
}

// UTF-8 through the caller's key decoder.
std::string cp437_from_typed_utf8(std::string_view utf8) {
  CallerInput keys(Charset::Utf8);
  keys.feed(utf8);
  keys.idle();
  std::string out;
  while (keys.has_key()) {
    int key = keys.pop_key();
    if (key >= 0x20 && key != 27) out += static_cast<char>(key);
  }
  return out;
}

}  // namespace platform
