// Lines held open for a moment after their last text.
#include "platform/transport/leaving_lines.h"

#include <poll.h>

#include <algorithm>

namespace platform {

// Send the last text and hold the line until its client closes or the grace ends.
void LeavingLines::add(std::unique_ptr<CallerLine> line, std::string_view last_text) {
  tend();
  line->send(last_text);
  if (!line->end_output()) return line->close();
  if (lines_.size() >= kMostHeld) lines_.erase(lines_.begin());
  lines_.emplace_back(std::move(line), std::chrono::steady_clock::now() + kGrace);
}

// Read what the held lines have and let go of those done or past their grace.
void LeavingLines::tend() {
  auto now = std::chrono::steady_clock::now();
  for (auto &[line, until] : lines_) {
    pollfd p{line->fd(), POLLIN, 0};
    for (int reads = 0; reads < kReadsPerTending && line->open() && ::poll(&p, 1, 0) > 0; ++reads) {
      line->read_ready();
      line->take_data();
    }
  }
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                              [now](const auto &held) { return !held.first->open() || held.second <= now; }),
               lines_.end());
}

}  // namespace platform
