// This process's program and its folders.
#include "platform/base/own_program.h"

namespace platform {

namespace fs = std::filesystem;

// Ask /proc, which knows the program whatever argv[0] says.
fs::path own_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// An install has no beside folder; a build has no installed one.
fs::path own_program_folder(std::string_view beside, std::string_view installed) {
  fs::path exe = own_program();
  if (exe.empty()) return fs::path(beside);
  std::error_code ec;
  fs::path built = exe.parent_path() / beside;
  fs::path below_prefix = exe.parent_path().parent_path() / installed;
  return !fs::is_directory(built, ec) && fs::is_directory(below_prefix, ec) ? below_prefix : built;
}

}  // namespace platform
