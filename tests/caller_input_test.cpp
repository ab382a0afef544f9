// The caller's bytes become keys the way a module expects them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal/caller_input.h"

namespace {
using platform::CallerInput;

// Feeds byte strings to a fresh CallerInput one read at a time and compares the keys that come out
// with an expected list. One table covers line ends, escape sequences and UTF-8, and a last check
// covers code page 437 input. The helper feeds the reads in order, signals idle once and then
// drains the keys, so state carried from one read to the next is tested too.
std::vector<int> keys_of(const std::vector<std::string> &reads, platform::Charset cs = platform::Charset::Utf8) {
  CallerInput in(cs);
  for (const auto &r : reads) in.feed(r);
  // Comes after the last read and not between reads: the split cases need an Esc that ends one
  // read to join the bytes of the next.
  in.idle();
  std::vector<int> out;
  while (in.has_key()) out.push_back(in.pop_key());
  return out;
}

TEST(CallerInput, BytesBecomeKeys) {
  struct {
    const char *name;
    // One string per feed. A read holding a NUL is built with an explicit length, since a plain
    // literal would end there.
    std::vector<std::string> reads;
    std::vector<int> keys;
  } cases[] = {
      {"CR LF is one Enter", {"a\r\nb"}, {'a', 13, 'b'}},
      {"CR NUL is one Enter", {std::string("a\r\0b", 4)}, {'a', 13, 'b'}},
      {"a bare CR is one Enter", {"a\rb"}, {'a', 13, 'b'}},
      {"CR LF split across reads", {"a\r", "\nb"}, {'a', 13, 'b'}},
      {"CR NUL split across reads", {"a\r", std::string("\0b", 2)}, {'a', 13, 'b'}},
      {"two Enters stay two", {"\r\r"}, {13, 13}},
      {"DEL is Backspace", {"x\x7f"}, {'x', 8}},
      {"a lone Esc", {"\x1b"}, {27}},
      {"arrow keys are dropped", {"\x1b[A\x1b[B\x1bOPz"}, {'z'}},
      {"the Linux console's F1 and F5 are dropped", {"\x1b[[A\x1b[[Ez"}, {'z'}},
      {"a sequence split across reads is dropped", {"\x1b", "[1;5", "Cz"}, {'z'}},
      {"Esc then a letter is Esc and the letter", {"\x1bq"}, {27, 'q'}},
      {"UTF-8 letters become code page 437", {"\xc3\xa9\xe2\x94\x80"}, {0x82, 0xc4}},
      {"UTF-8 that code page 437 lacks is a stand-in", {"\xe2\x82\xac" "A"}, {'?', 'A'}},
      {"a dash and curly quotes are their plain forms", {"\xe2\x80\x94\xe2\x80\x9cx\xe2\x80\x99"}, {'-', '"', 'x', '\''}},
      {"a combining mark and an emoji selector add nothing", {"e\xcc\x81\xef\xb8\x8f"}, {'e'}},
      {"an overlong Esc is no key", {"\xc0\x9bq"}, {'q'}},
      {"an OSC ended by BEL is dropped whole", {"\x1b]0;title\x07z"}, {'z'}},
      {"an OSC ended by ESC \\ is dropped whole", {"\x1b]52;c;aGk=\x1b\\z"}, {'z'}},
      {"an OSC split across reads is dropped", {"\x1b]11;rgb:", "0000/0000/0000", "\x07z"}, {'z'}},
      {"an OSC cut short by Enter keeps the Enter", {"\x1b]0;ti\r\nz"}, {13, 'z'}},
      {"an endless OSC gives up", {"\x1b]" + std::string(512, 'x') + "z"}, {'z'}},
  };
  for (const auto &c : cases) EXPECT_EQ(keys_of(c.reads), c.keys) << c.name;
  // Code page 437 input keeps its byte values, the same two keys the UTF-8 letters case expects.
  EXPECT_EQ(keys_of({"\x82\xc4"}, platform::Charset::Cp437), (std::vector<int>{0x82, 0xc4}));
}
}  // namespace
