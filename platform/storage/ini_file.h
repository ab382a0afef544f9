// Keys of an INI file's unnamed section, letter case ignored, every other
// key and comment kept when one is written.
#pragma once
#include <filesystem>
#include <string>

namespace platform {

// The value of key, or "" when the file or the key is missing. A value with
// blanks at either end is stored in double quotes and read back without them.
std::string ini_read_value(const std::filesystem::path &file, const std::string &key);
// Whether the key stands in the file (perhaps with an empty value).
bool ini_has_key(const std::filesystem::path &file, const std::string &key);
// Set key (adding it, or creating the file); the file is replaced atomically.
bool ini_write_value(const std::filesystem::path &file, const std::string &key, const std::string &value);

}  // namespace platform
