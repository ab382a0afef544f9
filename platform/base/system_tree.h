// The system directory as modules see it: DOS-style names mapped to real
// paths with letter case ignored, and nothing outside the tree reachable.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SystemTree {
 public:
  explicit SystemTree(const std::filesystem::path &root);

  // The system directory as modules get it: absolute, with a trailing separator.
  const std::string &prefix() const { return prefix_; }
  const std::filesystem::path &root() const { return root_; }
  // The real path of a module's name, or nothing when it would leave the tree.
  std::optional<std::filesystem::path> resolve(std::string_view dos_path) const;

  // A board file by its name below the system directory ("WENDACFG.INI",
  // "NODE1/MSGTMP."), found with letter case ignored as the modules find it.
  std::filesystem::path file(std::string_view relative) const;

 private:
  std::filesystem::path root_;
  std::string prefix_;
};

// The longest system directory a board may have (without its trailing
// separator): HostSysDir and HostNodeDir ("NODE250/" after it) must fit the
// host's path fields, or node files would land elsewhere.
constexpr size_t kLongestSystemDirectory = 246;
// Why the board at root cannot be served ("" when it can).
std::string board_path_problem(const std::filesystem::path &root);

}  // namespace platform
