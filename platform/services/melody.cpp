// Melody text to notes.
#include "platform/services/melody.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <strings.h>

namespace platform {

namespace {
// Hundredths of a second as milliseconds; a hand-made duration too long for
// the player's clock plays as long as it can (the stream clips a number
// written too large for it to the largest).
int hundredths_to_ms(long hundredths) { return static_cast<int>(std::min<long>(hundredths, INT_MAX / 10) * 10); }

// A pitch the sound device can be asked for.
int pitch_of(long hz) { return static_cast<int>(std::clamp<long>(hz, INT_MIN, INT_MAX)); }
}  // namespace

// Parse every tone and wait line; keywords are matched on four letters, case ignored.
std::vector<Note> parse_melody(std::string_view text) {
  std::vector<Note> notes;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string word;
    long a = 0, b = 0;
    fields >> word >> a >> b;
    if (word.size() < 4) continue;
    if (strncasecmp(word.c_str(), "tone", 4) == 0 && b > 0)
      notes.push_back({pitch_of(a), hundredths_to_ms(b)});
    else if (strncasecmp(word.c_str(), "wait", 4) == 0 && a > 0)
      notes.push_back({0, hundredths_to_ms(a)});
  }
  return notes;
}

}  // namespace platform
