// DOS-style names in the system directory tree, and atomic rewrites.
#include "platform/services/system_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;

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

// Write to a temporary file beside the target, then rename it over the target.
bool replace_file(const fs::path &path, std::string_view data) {
  fs::path temp = path;
  temp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == data.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// Read a whole file.
std::optional<std::string> read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace platform
