// Melody text to notes.
#include "platform/services/melody.h"

#include <sstream>
#include <string>
#include <strings.h>

namespace platform {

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
      notes.push_back({static_cast<int>(a), static_cast<int>(b * 10)});
    else if (strncasecmp(word.c_str(), "wait", 4) == 0 && a > 0)
      notes.push_back({0, static_cast<int>(a * 10)});
  }
  return notes;
}

}  // namespace platform
