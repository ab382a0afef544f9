// Node folders by number.
#include "platform/base/node_folders.h"

#include <cctype>
#include <system_error>

namespace platform {

// NODE and one to three digits without a leading zero.
int node_of_folder(std::string_view name) {
  if (name.size() < 5 || name.size() > 7) return 0;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "NODE"[i]) return 0;
  if (name[4] == '0') return 0;
  int node = 0;
  for (char c : name.substr(4)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    node = node * 10 + (c - '0');
  }
  return node <= kHighestNode ? node : 0;
}

// One look over the root's entries.
int highest_node_folder(const std::filesystem::path &root) {
  int highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    int node = node_of_folder(it->path().filename().string());
    if (node > highest && it->is_directory(ec)) highest = node;
  }
  return highest;
}

}  // namespace platform
