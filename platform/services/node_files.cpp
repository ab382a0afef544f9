// The node's file services: a module's DOS names in the system tree, INI
// keys, open files and whole rewrites.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/board_files.h"
#include "platform/base/node_folders.h"
#include "platform/storage/ini_file.h"
#include "platform/services/node.h"

namespace fs = std::filesystem;

namespace platform {
namespace {
// A line of a text file as fgets reads it, except that a NUL byte in the
// file is dropped: it would hide the line end from every reader (the line
// seems to go on) and the next line would be taken for the rest of this one.
bool text_line(FILE *file, char *buffer, int size) {
  int n = 0, c = EOF;
  while (n < size - 1 && (c = std::getc(file)) != EOF) {
    if (c == 0) continue;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0;
}
}  // namespace

// A module's DOS path inside the tree; a path that leaves it is refused and logged.
std::optional<fs::path> Node::real_path(const char *dos_path, const char *what) {
  if (!dos_path) return std::nullopt;
  auto path = tree_.resolve(dos_path);
  if (!path) log(std::string("Refused ") + what + " path outside the system directory: " + dos_path);
  return path;
}

// The INI file of a module's name; ".INI" is added to a name without extension.
fs::path Node::ini_path(const char *file) {
  std::string name = file ? file : "";
  size_t base = name.find_last_of("\\/");
  if (name.find('.', base == std::string::npos ? 0 : base) == std::string::npos) name += ".INI";
  return real_path(name.c_str(), "settings").value_or(fs::path());
}

// One key's value, cut to the capacity.
void Node::ini_read(const char *file, const char *key, char *buffer, int capacity) {
  if (capacity <= 0) return;
  buffer[0] = 0;
  fs::path path = ini_path(file);
  if (path.empty() || !key) return;
  std::string value = ini_read_value(path, key);
  std::snprintf(buffer, static_cast<size_t>(capacity), "%s", value.c_str());
}

// One key set.
// A node's folder is made when a setting of it is first written (WENDACFG
// setting up a node that has had no call yet), for the nodes there are only.
void Node::ini_write(const char *file, const char *key, const char *value) {
  fs::path path = ini_path(file);
  if (path.empty() || !key) return;
  fs::path folder = path.parent_path();
  int node = node_of_folder(folder.filename().string());
  std::error_code ec;
  if (node > 0 && node <= values_.HostConfig.NodeCount && fs::equivalent(folder.parent_path(), tree_.root(), ec))
    make_board_directory(folder);
  ini_write_value(path, key, value ? value : "");
}

// Open a file of the tree; -1 when it cannot be opened.
int Node::file_open(const char *path, int mode) {
  auto real = real_path(path, "file");
  if (!real) return -1;
  fs::path target;
  fs::path open_path = *real;
  if (mode == HOST_OPEN_REWRITE_TEXT) {
    target = *real;
    open_path += ".new" + std::to_string(::getpid());
  }
  const char *how = mode == HOST_OPEN_APPEND_TEXT ? "ab" : mode == HOST_OPEN_REWRITE_TEXT ? "wb" : "rb";
  // A FIFO or device in place of a data file reads as missing instead of hanging the call.
  FILE *file = open_data_file(open_path, how);
  if (!file) return -1;
  int handle = next_handle_++;
  files_[handle] = {file, mode != HOST_OPEN_READ_RAW, target};
  return handle;
}

// One line as fgets reads it; in text mode CR LF (or a CR at the end) reads as LF and NUL bytes are dropped.
char *Node::file_gets(int handle, char *buffer, int size) {
  auto it = files_.find(handle);
  if (it == files_.end() || size <= 0) return nullptr;
  if (!it->second.text) return std::fgets(buffer, size, it->second.file);
  if (!text_line(it->second.file, buffer, size)) return nullptr;
  size_t n = std::strlen(buffer);
  if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
    buffer[n - 2] = '\n';
    buffer[n - 1] = 0;
  } else if (n >= 1 && buffer[n - 1] == '\r') {
    // A CR before LF, or a CR that ends the file (its LF was cut off), is a line end.
    int c = std::fgetc(it->second.file);
    if (c == '\n' || c == EOF)
      buffer[n - 1] = '\n';
    else
      std::ungetc(c, it->second.file);
  }
  return buffer;
}

// Raw bytes.
int Node::file_read(int handle, void *buffer, int size) {
  auto it = files_.find(handle);
  if (it == files_.end() || size <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), it->second.file));
}

// Bytes appended.
int Node::file_write(int handle, const void *data, int size) {
  auto it = files_.find(handle);
  if (it == files_.end() || size <= 0) return 0;
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(size), it->second.file));
}

// Close a file.
void Node::file_close(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return;
  OpenFile open = it->second;
  files_.erase(it);
  if (open.replaces.empty()) {
    std::fclose(open.file);
    return;
  }
  fs::path temp = open.replaces;
  temp += ".new" + std::to_string(::getpid());
  bool ok = std::fflush(open.file) == 0 && ::fsync(::fileno(open.file)) == 0;
  ok = std::fclose(open.file) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, open.replaces, ec);
  if (!ok || ec) fs::remove(temp, ec);
}

// Whether a file of the tree exists.
int Node::file_exists(const char *path) {
  auto real = real_path(path, "file");
  std::error_code ec;
  return real && fs::is_regular_file(*real, ec);
}

// Delete a file of the tree; a directory of that name is no file and stays.
int Node::file_delete(const char *path) {
  auto real = real_path(path, "file");
  std::error_code ec;
  return real && fs::is_regular_file(fs::symlink_status(*real, ec)) && fs::remove(*real, ec);
}

// Replace a file of the tree whole.
int Node::file_replace(const char *path, const void *data, int size) {
  auto real = real_path(path, "file");
  if (!real || size < 0) return 0;
  return replace_file(*real, std::string_view(static_cast<const char *>(data), static_cast<size_t>(size)));
}

}  // namespace platform
