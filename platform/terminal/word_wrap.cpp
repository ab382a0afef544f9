// Word-end row breaks for host text.
#include "platform/terminal/word_wrap.h"

#include <algorithm>

#include "platform/terminal/screen.h"

namespace platform {
namespace {
// The columns host bytes take: none for colours.
int width_of(std::string_view word) {
  int width = 0;
  for (unsigned char c : word) width += is_color_byte(c) ? 0 : 1;
  return width;
}
}  // namespace

// One pass over the words: each blank between two becomes a row end when
// the next word would not fit behind it.
std::string wrap_words(std::string_view text, int columns, int from) {
  int room = std::min(columns > 1 ? columns : kColumns, kColumns) - 1;
  std::string out;
  int column = from;
  bool blank = false;  // a blank waits before the next word
  for (size_t at = 0;;) {
    size_t end = std::min(text.find_first_of(" \x0a", at), text.size());
    std::string_view word = text.substr(at, end - at);
    int width = width_of(word);
    if (blank && column > 0 && column + 1 + width > room) {
      out += '\x0a';
      column = 0;
    } else if (blank) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
    if (end == text.size()) break;
    blank = text[end] == ' ';
    if (!blank) {
      out += '\x0a';
      column = 0;
    }
    at = end + 1;
  }
  return out;
}

}  // namespace platform
