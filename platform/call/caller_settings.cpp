// The caller's settings screen.
#include "platform/call/caller_settings.h"

#include <cstdlib>
#include <string>

namespace platform {
namespace {
// The screen with the values as they are now.
void draw_settings(Node &node, const CallerSettings &s) {
  node.print(std::string("\x0c\x03WendaHost\x07 settings for \x03") + node.values().HostUser.UserName +
             "\x07\x0a\x0a"
             "  \x02[\x03" "C\x02]\x07 Characters:     \x03" +
             (s.charset == Charset::Utf8 ? "UTF-8 (most terminals of today)" : "PC code page 437 (BBS terminals)") +
             "\x0a  \x02[\x03" "A\x02]\x07 ANSI colours:   \x03" + (s.ansi ? "on" : "off") +
             "\x0a  \x02[\x03L\x02]\x07 Screen length:  \x03" + std::to_string(s.screen_length) +
             " rows\x0a  \x02[\x03Q\x02]\x07 Back to the menu\x0a\x0a"
             "\x07Your choice: ");
}

// A new screen length typed in digits; the old one when the answer is none or out of range.
int ask_screen_length(Node &node, int old) {
  node.print("\x07Rows your screen shows (" + std::to_string(kShortestScreen) + "-" + std::to_string(kLongestScreen) +
             "): \x03");
  char typed[4] = "";
  node.input_line(typed, 2, HOST_INPUT_DIGITS);
  int rows = typed[0] ? std::atoi(typed) : old;
  return rows >= kShortestScreen && rows <= kLongestScreen ? rows : old;
}
}  // namespace

// One key a change, until Q (or Enter).
void run_caller_settings(Node &node, CallerSettings &settings, const std::function<void(const CallerSettings &)> &apply) {
  for (;;) {
    draw_settings(node, settings);
    int key = node.wait_key_in("CALQ\r");
    node.print(key == '\r' ? "\x0a" : std::string(1, static_cast<char>(key)) + "\x0a");
    switch (key) {
      case 'C': settings.charset = settings.charset == Charset::Utf8 ? Charset::Cp437 : Charset::Utf8; break;
      case 'A': settings.ansi = !settings.ansi; break;
      case 'L': settings.screen_length = ask_screen_length(node, settings.screen_length); break;
      default: return;
    }
    apply(settings);
  }
}

}  // namespace platform
