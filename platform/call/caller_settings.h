// The caller's own settings screen of the host menu: the character set his
// terminal shows, ANSI, and the screen length, kept in his record, so that
// a caller whose terminal type misleads the node has a way out.
#pragma once
#include <functional>

#include "platform/services/node.h"

namespace platform {

struct CallerSettings {
  Charset charset = Charset::Utf8;
  bool ansi = true;
  int screen_length = 24;
};

// The shortest and longest screen a caller may set.
constexpr int kShortestScreen = 10;
constexpr int kLongestScreen = 25;

// The settings screen until the caller goes back; apply takes each change
// at once, so the screen is drawn anew in the new way.
void run_caller_settings(Node &node, CallerSettings &settings, const std::function<void(const CallerSettings &)> &apply);

}  // namespace platform
