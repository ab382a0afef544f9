// The sysop's keys as this terminal sends them: Esc and a letter or digit is
// that Alt key, F12 toggles the Scroll Lock stand-in, other cursor and
// function key sequences are dropped, a lone Esc (nothing after it for a
// moment) is Esc, and text is taken from UTF-8 into code page 437.
#pragma once
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "platform/terminal/caller_input.h"

namespace platform {

// How long nothing may follow an Esc before it counts as a lone Esc, not
// the start of a key's sequence.
constexpr auto kLoneEsc = std::chrono::milliseconds(250);

struct ConsoleKey {
  enum class Kind { Local, Alt, ScrollLock } kind;
  int code = 0;  // the key; for Alt the scan code * 256
};

class ConsoleInput {
 public:
  void feed(std::string_view bytes);
  // No more bytes came for a while: a pending Esc was a real Esc.
  void idle();
  bool esc_pending() const { return state_ != State::Ground; }
  bool has_key() const { return !keys_.empty(); }
  ConsoleKey pop_key();

 private:
  enum class State { Ground, Esc, Sequence };
  void byte(unsigned char b);
  void sequence_done();
  void text(unsigned char b);

  State state_ = State::Ground;
  std::string sequence_;
  CallerInput text_{Charset::Utf8};
  std::deque<ConsoleKey> keys_;
};

}  // namespace platform
