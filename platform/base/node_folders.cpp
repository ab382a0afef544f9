// Node folders by number.
#include "platform/base/node_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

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

// One look over the root's entries. Every node's start reads it, so on a
// board of hundreds of nodes it takes the directory's own entry types and
// asks the file system only about an entry whose type is not known.
int highest_node_folder(const std::filesystem::path &root) {
  DIR *dir = ::opendir(root.c_str());
  if (!dir) return 0;
  int highest = 0;
  while (const dirent *e = ::readdir(dir)) {
    int node = node_of_folder(e->d_name);
    if (node <= highest) continue;
    bool folder = e->d_type == DT_DIR;
    struct stat st {};
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
      folder = ::fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (folder) highest = node;
  }
  ::closedir(dir);
  return highest;
}

}  // namespace platform
