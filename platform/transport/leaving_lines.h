// Callers told goodbye (the node is busy) whose line stays open a moment,
// so that their client takes the last text before the hang-up: closing with
// its late answers unread would reset the line and lose that text. Nothing
// here waits; the holder is tended whenever its owner passes by.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/transport/caller_line.h"

namespace platform {

class LeavingLines {
 public:
  // Send the last text and hold the line until its client closes or the grace ends.
  void add(std::unique_ptr<CallerLine> line, std::string_view last_text);
  // Read what the held lines have and let go of those done or past their grace.
  void tend();
  size_t held() const { return lines_.size(); }

 private:
  static constexpr std::chrono::milliseconds kGrace{2000};
  static constexpr size_t kMostHeld = 32;  // a storm of knocks holds no more sockets than this
  static constexpr int kReadsPerTending = 16;  // a client that floods is not read for ever
  std::vector<std::pair<std::unique_ptr<CallerLine>, std::chrono::steady_clock::time_point>> lines_;
};

}  // namespace platform
