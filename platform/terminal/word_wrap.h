// Host text broken into rows at word ends for a window narrower than the
// screen: the caller's terminal would otherwise break a long line where its
// last column falls, mid-word, and its cursor would no longer be where the
// screen model has it.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// text (host bytes: colour bytes take no column, 0x0a starts a row), begun
// at column from (0 the first), with the blank before each word that would
// reach the last of columns (at most the screen's 80) turned into a row end.
// A word longer than a row stays whole.
std::string wrap_words(std::string_view text, int columns, int from = 0);

}  // namespace platform
