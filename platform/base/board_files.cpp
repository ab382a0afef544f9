// Whole-file reads, atomic rewrites and owner-only files of the board.
#include "platform/base/board_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace fs = std::filesystem;

namespace platform {
namespace {
// Open without blocking on a FIFO or device, then keep only a regular file.
int open_regular(const fs::path &path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// All of data, through short writes and signals.
bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

// Write to a temporary file beside the target, then rename it over the target.
bool replace_file(const fs::path &path, std::string_view data) {
  fs::path temp = path;
  temp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// Read a whole regular file, up to the limit.
std::optional<std::string> read_file(const fs::path &path) {
  int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::min(static_cast<size_t>(n), kLongestFileRead - text.size()));
    if (text.size() >= kLongestFileRead) break;
  }
  ::close(fd);
  return text;
}

// Append to a regular file, made owner-only.
bool append_file(const fs::path &path, std::string_view text) {
  int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
  return ::close(fd) == 0 && ok;
}

// fopen's modes on a regular file only.
FILE *open_data_file(const fs::path &path, const char *mode) {
  // A temporary file of a rewrite is always new: a link planted in its place is not followed.
  int flags = mode[0] == 'a'   ? O_WRONLY | O_APPEND | O_CREAT
              : mode[0] == 'w' ? O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW
                               : O_RDONLY;
  int fd = open_regular(path, flags);
  if (fd < 0) return nullptr;
  FILE *file = ::fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}

// mkdir owner-only; an existing directory is fine.
bool make_board_directory(const fs::path &path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  std::error_code ec;
  return errno == EEXIST && fs::is_directory(path, ec);
}

namespace {
// The pid of a rewrite's leftover (NAME.tmpPID or NAME.newPID), or 0.
pid_t leftover_pid(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  std::string tail = name.substr(dot + 1);
  if (tail.size() < 4 || (tail.compare(0, 3, "tmp") != 0 && tail.compare(0, 3, "new") != 0)) return 0;
  std::string digits = tail.substr(3);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(digits));
}

// Whether a process of that id still runs (and may still be writing).
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Remove the dead processes' leftovers of one folder; down into subfolders up to depth.
int remove_leftovers_in(const fs::path &dir, int depth) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st) && depth > 0) {
      removed += remove_leftovers_in(it->path(), depth - 1);
      continue;
    }
    pid_t pid = fs::is_regular_file(st) ? leftover_pid(it->path().filename().string()) : 0;
    if (pid > 0 && pid != ::getpid() && !process_alive(pid) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}
}  // namespace

// The root and the folders below it where the host and the modules rewrite files.
int remove_leftovers(const fs::path &root) { return remove_leftovers_in(root, 2); }

}  // namespace platform
