// `wendahost init`: a working system directory from built-in defaults.
#pragma once
#include <filesystem>
#include <string>

namespace app {

// Create the board's files that are missing; existing files are kept.
// Returns false with a reason when the folder cannot be made.
bool init_board(const std::filesystem::path &sysdir, std::string &error);

}  // namespace app
