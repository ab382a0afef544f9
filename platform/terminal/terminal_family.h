// What a terminal type a caller's client gives says of the terminal: one of
// the BBS world (code page 437, ANSI.SYS's sequences) or a Unix terminal of
// our time (UTF-8, DEC's sequences). Nothing is assumed of other types.
#pragma once
#include <optional>
#include <string_view>

namespace platform {

enum class TerminalFamily { Bbs, Unix };

// The family of a terminal type (any case); nothing when the type is unknown.
std::optional<TerminalFamily> terminal_family(std::string_view terminal_type);

}  // namespace platform
