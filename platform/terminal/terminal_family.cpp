// Terminal types by family.
#include "platform/terminal/terminal_family.h"

#include <cctype>
#include <string>

namespace platform {

// BBS terminals by their whole name; Unix terminals by their name's start (xterm-256color).
std::optional<TerminalFamily> terminal_family(std::string_view terminal_type) {
  std::string t(terminal_type);
  for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char *bbs : {"ansi", "ansi-bbs", "pcansi", "syncterm", "cterm", "netrunner", "qodem"})
    if (t == bbs) return TerminalFamily::Bbs;
  for (const char *unix_term : {"xterm", "linux", "screen", "tmux", "rxvt", "putty", "konsole", "alacritty", "kitty",
                                "foot", "wezterm", "st", "gnome", "vte"})
    if (t.rfind(unix_term, 0) == 0) return TerminalFamily::Unix;
  return std::nullopt;
}

}  // namespace platform
