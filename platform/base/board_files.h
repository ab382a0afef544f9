// The board's file I/O: whole-file reads and atomic rewrites, appends,
// owner-only files and folders. Every file a process of the board writes
// goes through here, so none is ever seen half-written or left world-readable.
#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A file read whole is cut here; no data file of a board comes near it.
constexpr size_t kLongestFileRead = 16 * 1024 * 1024;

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
