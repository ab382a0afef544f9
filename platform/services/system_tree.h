// The system directory as modules see it: DOS-style names mapped to real
// paths with letter case ignored, and nothing outside the tree reachable.
#pragma once
#include <cstdio>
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
// A file read whole is cut here; no data file of a board comes near it.
constexpr size_t kLongestFileRead = 16 * 1024 * 1024;

// Why the board at root cannot be served ("" when it can).
std::string board_path_problem(const std::filesystem::path &root);

// Replace a file whole: readers see the old file or the new one, never a part.
// Every file the host writes is the owner's alone.
bool replace_file(const std::filesystem::path &path, std::string_view data);
// A whole file's bytes (at most kLongestFileRead), or nothing when it cannot
// be read or is no regular file: a FIFO or a device reads as missing, at once.
std::optional<std::string> read_file(const std::filesystem::path &path);
// Append text to a log or data file, made owner-only; false when it is no regular file.
bool append_file(const std::filesystem::path &path, std::string_view text);
// Open a data file as fopen's mode ("rb", "ab", "wb") would, owner-only when
// made, refusing anything but a regular file without blocking on it.
FILE *open_data_file(const std::filesystem::path &path, const char *mode);
// Make a directory of the board, owner-only; true when it is there.
bool make_board_directory(const std::filesystem::path &path);
// Remove what rewrites of processes that have died left behind (NAME.tmpPID,
// NAME.newPID) in the board's own folders; the number of files removed.
int remove_leftovers(const std::filesystem::path &root);

}  // namespace platform
