// The sysop console's key parser.
#include "platform/console/console_input.h"

#include <cctype>

#include "platform/console/sysop_keys.h"

namespace platform {
namespace {
// F12 on xterm, the Linux console, tmux and screen alike.
constexpr std::string_view kF12 = "[24~";
}  // namespace

// Feed bytes as the terminal sends them.
void ConsoleInput::feed(std::string_view bytes) {
  for (unsigned char b : bytes) byte(b);
}

// A quiet moment after Esc makes it the Esc key.
void ConsoleInput::idle() {
  if (state_ == State::Esc) keys_.push_back({ConsoleKey::Kind::Local, 27});
  state_ = State::Ground;
  sequence_.clear();
}

// Oldest key first.
ConsoleKey ConsoleInput::pop_key() {
  ConsoleKey k = keys_.front();
  keys_.pop_front();
  return k;
}

// One byte through the Esc state machine.
void ConsoleInput::byte(unsigned char b) {
  switch (state_) {
    case State::Ground:
      if (b == 0x1b)
        state_ = State::Esc;
      else
        text(b);
      return;
    case State::Esc:
      if (b == '[' || b == 'O') {
        sequence_.assign(1, static_cast<char>(b));
        state_ = State::Sequence;
      } else if (b < 0x80 && alt_key_code(static_cast<char>(b))) {
        keys_.push_back({ConsoleKey::Kind::Alt, alt_key_code(static_cast<char>(b))});
        state_ = State::Ground;
      } else if (b == 0x1b) {
        keys_.push_back({ConsoleKey::Kind::Local, 27});  // Esc Esc: the first was a key
      } else {
        keys_.push_back({ConsoleKey::Kind::Local, 27});
        state_ = State::Ground;
        text(b);
      }
      return;
    case State::Sequence:
      sequence_ += static_cast<char>(b);
      if (sequence_ == "[[") return;  // the Linux console's F1-F5: one letter follows
      if ((sequence_.size() > 1 && b >= 0x40 && b <= 0x7e) || (sequence_[0] == 'O' && sequence_.size() == 2) ||
          (sequence_.rfind("[[", 0) == 0 && sequence_.size() == 3))
        sequence_done();
      else if (sequence_.size() > 32)
        sequence_.resize(1);  // garbage: keep dropping up to the final byte without keeping it
      return;
  }
}

// A whole sequence: F12 is the Scroll Lock stand-in, the rest is dropped.
void ConsoleInput::sequence_done() {
  if (sequence_ == kF12) keys_.push_back({ConsoleKey::Kind::ScrollLock, 0});
  sequence_.clear();
  state_ = State::Ground;
}

// Ordinary typing, normalised as the caller's is.
void ConsoleInput::text(unsigned char b) {
  char c = static_cast<char>(b);
  text_.feed(std::string_view(&c, 1));
  while (text_.has_key()) keys_.push_back({ConsoleKey::Kind::Local, text_.pop_key()});
}

}  // namespace platform
