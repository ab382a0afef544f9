// DOS-style names in the system directory tree.
#include "platform/base/system_tree.h"

#include <strings.h>

#include "host/host.h"
#include "platform/base/node_folders.h"

namespace fs = std::filesystem;
static_assert(platform::kLongestSystemDirectory == HOST_PATH_SIZE - sizeof("/NODE999/"),
              "HostNodeDir of node 999 must fit its field");
static_assert(platform::kHighestNode <= 999, "no node folder is longer than NODE999/");

namespace platform {
namespace {
// A component that could climb out of the tree or name a drive.
bool unsafe_component(std::string_view part) {
  return part == "." || part == ".." || part.find(':') != std::string_view::npos;
}

// The entry of dir whose name equals part with letter case ignored.
std::string find_entry(const fs::path &dir, const std::string &part) {
  std::error_code ec;
  if (fs::exists(dir / part, ec)) return part;
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (strcasecmp(name.c_str(), part.c_str()) == 0) return name;
  }
  return part;
}
}  // namespace

SystemTree::SystemTree(const fs::path &root) {
  std::error_code ec;
  root_ = fs::weakly_canonical(fs::absolute(root), ec);
  if (ec) root_ = fs::absolute(root);
  prefix_ = root_.string();
  if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

// Map a module's path onto the tree.
std::optional<fs::path> SystemTree::resolve(std::string_view dos_path) const {
  std::string path(dos_path);
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.compare(0, prefix_.size(), prefix_) != 0) return std::nullopt;
  fs::path real = root_;
  std::string_view rest(path);
  rest.remove_prefix(prefix_.size());
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    if (unsafe_component(part)) return std::nullopt;
    real /= find_entry(real, std::string(part));
  }
  return real;
}

// A board file below the root, found as the modules find theirs.
fs::path SystemTree::file(std::string_view relative) const {
  return resolve(prefix_ + std::string(relative)).value_or(root_ / std::string(relative));
}

// The path's length against the limit.
std::string board_path_problem(const fs::path &root) {
  std::string dir = SystemTree(root).prefix();
  dir.pop_back();
  if (dir.size() <= kLongestSystemDirectory) return "";
  return "the system directory " + dir + " is " + std::to_string(dir.size()) + " characters long; it may be at most " +
         std::to_string(kLongestSystemDirectory) + ", so that the node directories and the modules' paths fit";
}

}  // namespace platform
