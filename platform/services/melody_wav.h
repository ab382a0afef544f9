// A board's melody as a WAV file's bytes, as `wendahost play --wav` writes
// it: for a console that plays the page melody somewhere else (the browser).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/system_tree.h"

namespace platform {

// The text of the board's melody NAME: WENDA\NAME.MUS, else NAME.MUS; nothing
// when there is none or NAME is no plain name.
std::optional<std::string> read_board_melody(const SystemTree &tree, const std::string &name);
// That melody rendered; nothing when it is missing or cannot be rendered.
std::optional<std::string> board_melody_wav(const std::filesystem::path &sysdir, const std::string &name);

}  // namespace platform
