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

 private:
  std::filesystem::path root_;
  std::string prefix_;
};

// Replace a file whole: readers see the old file or the new one, never a part.
bool replace_file(const std::filesystem::path &path, std::string_view data);
// A whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path &path);

}  // namespace platform
