// Where this process's program lies, and the folders a build or an install
// puts beside it (the modules, the browser's page).
#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// The program as /proc names it; empty when that is not known.
std::filesystem::path own_program();

// The folder beside the program (the build folder), else the installed one
// below the program's PREFIX (beside PREFIX/bin); the bare beside name when
// the program is not known.
std::filesystem::path own_program_folder(std::string_view beside, std::string_view installed);

}  // namespace platform
