// A melody file read as notes: "tone pitch duration" and "wait duration"
// lines, durations in hundredths of a second, pitch in Hz.
#pragma once
#include <string_view>
#include <vector>

namespace platform {

struct Note {
  int hz;  // 0 for silence
  int ms;
};

// The notes of a melody's text; lines that are no command are skipped.
std::vector<Note> parse_melody(std::string_view text);

}  // namespace platform
